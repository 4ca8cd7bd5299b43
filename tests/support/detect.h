#ifndef DETECT_H
#define DETECT_H

#include <type_traits>

// compiles<Op, Args...>::value says whether Op<Args...> is a valid type, so a
// test can show that an expression does not compile without failing the
// build: Op names the expression's type through decltype.
template <class, template <class...> class Op, class... Args>
struct compilesImpl : std::false_type {};

template <template <class...> class Op, class... Args>
struct compilesImpl<std::void_t<Op<Args...>>, Op, Args...> : std::true_type {};

template <template <class...> class Op, class... Args>
using compiles = compilesImpl<void, Op, Args...>;

#endif
