// SPDX-License-Identifier: MIT
// RAII owners for GLib/GObject resources (the toolkit is described in HACKING.md,
// "Owning things"):
//   GObjectPtr<T>  one GObject reference, one owner (std::unique_ptr)
//   GObjectRef<T>  one GObject reference per copy (copy = g_object_ref), for
//                  owners that must be copied, such as a lambda kept in a
//                  std::function
//   GErrorPtr, GCharPtr, GVariantPtr and CPtr<T, free_fn> (c_ptr.h) for the rest
//   WeakRef<T>     a GObject watched without a reference (GWeakRef): null
//                  once the object is finalised
//   SourceId       a GSource id, removed with its owner
//   CancelOnDrop   an owner's GCancellable, fired when the owner goes
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <utility>

#include "fenlo/raii/c_ptr.h"

namespace fenlo {

// Owns one GObject reference.
template <class T>
using GObjectPtr = CPtr<T, g_object_unref>;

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

// Owns one GObject reference per copy: copying takes another reference,
// moving hands this one over, and each copy drops its own when it goes.
//   [alive = GObjectRef(retain(state.cancellable()))] { ... }
template <class T>
class GObjectRef {
 public:
  GObjectRef() noexcept = default;
  // Takes over the reference `owned` holds.
  GObjectRef(GObjectPtr<T> owned) noexcept  // NOLINT(google-explicit-constructor): on purpose
      : p_(owned.release()) {}
  GObjectRef(const GObjectRef& other) noexcept : p_(other.p_) {
    if (p_) g_object_ref(p_);
  }
  GObjectRef(GObjectRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GObjectRef& operator=(const GObjectRef& other) noexcept {
    if (this != &other) {
      GObjectRef copy(other);  // the new reference is taken before the old one goes
      swap(copy);
    }
    return *this;
  }
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    GObjectRef(std::move(other)).swap(*this);
    return *this;
  }
  ~GObjectRef() {
    if (p_) g_object_unref(p_);
  }

  T* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset() noexcept { GObjectRef().swap(*this); }
  void swap(GObjectRef& other) noexcept { std::swap(p_, other.p_); }

 private:
  T* p_ = nullptr;
};

template <class T>
GObjectRef(CPtr<T, g_object_unref>) -> GObjectRef<T>;

using GErrorPtr = CPtr<GError, g_error_free>;
using GCharPtr = CPtr<gchar, g_free>;
using GVariantPtr = CPtr<GVariant, g_variant_unref>;

// Sinks a floating variant and owns it.
inline GVariantPtr own_variant(GVariant* v) {
  return GVariantPtr(v ? g_variant_ref_sink(v) : nullptr);
}

// Watches a GObject without keeping it alive: get() is a reference to it, or
// null once it has been finalised. For an owner whose object may go first (a
// window the user closes), in place of a hand-paired g_object_add_weak_pointer.
template <class T>
class WeakRef {
 public:
  explicit WeakRef(T* object = nullptr) noexcept { g_weak_ref_init(&ref_, object); }
  WeakRef(const WeakRef&) = delete;
  WeakRef& operator=(const WeakRef&) = delete;
  WeakRef(WeakRef&&) = delete;
  WeakRef& operator=(WeakRef&&) = delete;
  ~WeakRef() { g_weak_ref_clear(&ref_); }

  void reset(T* object = nullptr) noexcept { g_weak_ref_set(&ref_, object); }
  // A reference for as long as the caller needs the object, or null.
  GObjectPtr<T> get() const noexcept {
    return GObjectPtr<T>(static_cast<T*>(g_weak_ref_get(&ref_)));
  }
  // The object without a reference of its own (transfer none), or null: for
  // handing it on at once while someone else keeps it alive.
  T* peek() const noexcept {
    gpointer object = g_weak_ref_get(&ref_);
    if (object) g_object_unref(object);  // its other owners keep it
    return static_cast<T*>(object);
  }
  explicit operator bool() const noexcept { return peek() != nullptr; }

 private:
  mutable GWeakRef ref_;
};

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
  // Cancels what was started with the current cancellable and starts afresh:
  // a late answer to a superseded call is dropped.
  void renew() {
    cancel();
    c_ = adopt(g_cancellable_new());
  }

 private:
  GObjectPtr<GCancellable> c_;
};

}  // namespace fenlo
