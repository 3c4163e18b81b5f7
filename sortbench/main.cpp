// sortbench: a menu of three sorting methods, each timed three times on the
// same file of random numbers. Esc ends the program.
#include "console/console.h"
#include "sortbench/menu.h"
#include "sortbench/state.h"

int main() {
  con::start();
  static sortbench::SortBench bench;
  sortbench::menu_loop(bench);
  return 0;
}
