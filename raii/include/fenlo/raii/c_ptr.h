// SPDX-License-Identifier: MIT
// One owner type for any C resource freed by one function.
//
//   CPtr<GUri, g_uri_unref> uri(g_uri_parse(...));
//   CPtr<gnutls_x509_crt_int, gnutls_x509_crt_deinit> crt(raw);
//
// The deleter is stateless (the free function is part of the type), so a CPtr
// is the size of a pointer; it skips null, so any free function will do.
#pragma once

#include <memory>

#include "fenlo/raii/owner.h"

namespace fenlo {

template <auto Free>
struct CFree {
  template <class T>
  void operator()(gsl::owner<T*> p) const noexcept {
    if (p) Free(p);
  }
};

template <class T, auto Free>
using CPtr = std::unique_ptr<T, CFree<Free>>;

}  // namespace fenlo
