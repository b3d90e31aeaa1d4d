// SPDX-License-Identifier: MIT
// Small RAII owners for GLib/GObject resources.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <utility>

namespace fenlo {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

// Owns one GObject reference.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes ownership of a reference the caller already holds (transfer full).
template <class T>
GObjectPtr<T> adopt(T* p) {
  return GObjectPtr<T>(p);
}

// Adds a reference and owns it (transfer none in, owned out).
template <class T>
GObjectPtr<T> retain(T* p) {
  if (p) g_object_ref(p);
  return GObjectPtr<T>(p);
}

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Sinks a floating variant and owns it.
inline GVariantPtr own_variant(GVariant* v) {
  return GVariantPtr(v ? g_variant_ref_sink(v) : nullptr);
}

// Owns a GSource id and removes it on destruction.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  SourceId(SourceId&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  SourceId& operator=(SourceId&& o) noexcept {
    reset();
    id_ = std::exchange(o.id_, 0);
    return *this;
  }
  ~SourceId() { reset(); }
  void reset(guint id = 0) {
    if (id_) g_source_remove(id_);
    id_ = id;
  }
  // Forget the id without removing the source (it has already run and returned REMOVE).
  void release() { id_ = 0; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

// Owns a GCancellable and cancels it when dropped, so no late callback reaches its owner.
class CancelOnDrop {
 public:
  CancelOnDrop() : c_(g_cancellable_new()) {}
  CancelOnDrop(const CancelOnDrop&) = delete;
  CancelOnDrop& operator=(const CancelOnDrop&) = delete;
  ~CancelOnDrop() {
    if (c_) g_cancellable_cancel(c_.get());
  }
  GCancellable* get() const { return c_.get(); }
  void cancel() { g_cancellable_cancel(c_.get()); }

 private:
  GObjectPtr<GCancellable> c_;
};

}  // namespace fenlo
