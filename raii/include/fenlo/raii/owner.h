// SPDX-License-Identifier: MIT
// Raw pointers that own, for the few places where ownership passes through C.
// Everything else is held by the owners of this toolkit.
//
//   gsl::owner<FILE*> f = std::fopen(...);    // a raw owner, closed by hand
//
// Data handed to a C callback goes through hand_over.h instead.
//
// gsl::owner is the Guidelines Support Library's alias, declared here so
// clang-tidy's cppcoreguidelines-owning-memory can follow the pointer without
// that library.
#pragma once

namespace gsl {

template <class T>
using owner = T;

}  // namespace gsl
