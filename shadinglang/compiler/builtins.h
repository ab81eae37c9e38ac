#pragma once
// Signatures of the built-in functions that compile to a single instruction.
#include <functional>
#include <string>
#include <vector>

namespace zosl::oslc {

// A signature is the return code followed by one code per argument:
//   i f s c p v n m x(void) C(closure color)
//   G float or any triple, all G of one signature alike;  T any triple, alike
//   ? any type;  A any array;  [x an array of x, of any length
//   * any number of further arguments of any type
//   & before a code: the argument is written (an output argument)
struct Builtin {
    std::string name;
    std::string op;
    std::vector<std::string> sigs;
};

// Every built-in with `name`, or null.
const Builtin* findBuiltin(const std::string& name);

// What is known of a call's argument j: its text if it is a constant string
// (else null), and whether it is a string at all.
struct ArgProbe {
    std::function<const std::string*(size_t)> constString;
    std::function<bool(size_t)> isString;
};

// Which of a call's optional trailing arguments the built-in writes: a texture
// lookup's values after "alpha" and "errormessage", a point-cloud query's data
// arrays. Other trailing arguments are read.
std::vector<bool> writtenOptionalArgs(const std::string& name, size_t nargs, const ArgProbe& probe);

}  // namespace zosl::oslc
