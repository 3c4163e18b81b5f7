// The quiz test the class takes in pcweb's tests: a choice worth 0, 3 or 1
// (b is best) and a typed answer worth 4 (Dunaj), marks 1 to 5 by points.
// CP852: "Ko\xe7ice" is Košice.
#pragma once

#include <string>

namespace pcweb_test {

inline const std::string kQuizTest =
    "Skusobny test\nTrieda A\n1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 0\n"
    "+\nHlavne mesto\nSlovenska?\n-\n0 Ko\xe7ice\n3 Bratislava\n1 Nitra\n+\n"
    "Ktora rieka tecie cez Bratislavu?\n-\n4 Dunaj\n+\n";

// The same with a third question, a choice worth 0, 0 or 1 (c is best):
// a pupil can be cut off with two answers given and one to come.
inline const std::string kQuizTest3 =
    "Skusobny test\nTrieda A\n1 8 8\n2 6 5\n3 4 3\n4 2 2\n5 1 0\n"
    "+\nHlavne mesto\nSlovenska?\n-\n0 Ko\xe7ice\n3 Bratislava\n1 Nitra\n+\n"
    "Ktora rieka tecie cez Bratislavu?\n-\n4 Dunaj\n+\n"
    "Aku farbu ma obloha?\n-\n0 modra\n0 zelena\n1 siva\n+\n";

}  // namespace pcweb_test
