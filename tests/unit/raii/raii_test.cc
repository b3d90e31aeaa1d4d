// SPDX-License-Identifier: MIT
// The ownership toolkit: each owner drops exactly the references it took, and
// the last one finalizes the object.
#include <gtest/gtest.h>

#include <functional>

#include "fenlo/raii/alive_token.h"
#include "fenlo/raii/c_ptr.h"
#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/raii/owner.h"

namespace fenlo {
namespace {

guint refs(gpointer object) {
  return G_OBJECT(object)->ref_count;
}

// A new object and a weak pointer that GObject clears when it is finalized.
struct Watched {
  Watched() : object(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))), watch(object) {
    g_object_add_weak_pointer(object, reinterpret_cast<gpointer*>(&watch));
  }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
  ~Watched() {
    if (watch) g_object_remove_weak_pointer(watch, reinterpret_cast<gpointer*>(&watch));
  }
  GObject* object;  // the reference the test hands over
  GObject* watch;   // null once finalized
};

TEST(GObjectRef, EachCopyHoldsOneReferenceAndTheLastFinalizes) {
  Watched w;
  {
    GObjectRef<GObject> first(adopt(w.object));
    EXPECT_EQ(refs(w.watch), 1u);
    GObjectRef<GObject> copy = first;
    EXPECT_EQ(copy.get(), first.get());
    EXPECT_EQ(refs(w.watch), 2u);

    GObjectRef<GObject> moved = std::move(copy);
    EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(refs(w.watch), 2u);

    GObjectRef<GObject> assigned;
    assigned = moved;
    EXPECT_EQ(refs(w.watch), 3u);
    const auto& same = assigned;
    assigned = same;  // self-assignment keeps the one reference it had
    EXPECT_EQ(refs(w.watch), 3u);
    assigned.reset();
    moved = GObjectRef<GObject>();
    EXPECT_EQ(refs(w.watch), 1u);
    EXPECT_TRUE(w.watch);
  }
  EXPECT_FALSE(w.watch) << "the last reference was not dropped";
}

TEST(GObjectRef, CopiesInsideAStdFunctionKeepTheObjectUntilTheLastGoes) {
  Watched w;
  auto owner = std::make_unique<std::function<bool()>>(
      [held = GObjectRef(retain(w.object))] { return held.get() != nullptr; });
  g_object_unref(w.object);  // the test's own reference
  auto copy = *owner;
  owner.reset();
  EXPECT_TRUE(w.watch);
  EXPECT_TRUE(copy());
  copy = nullptr;
  EXPECT_FALSE(w.watch);
}

int frees = 0;
void count_free(gsl::owner<const int*> p) {
  ++frees;
  delete p;
}

TEST(CPtr, FreesOnceWithItsFunctionAndSkipsNull) {
  frees = 0;
  static_assert(sizeof(CPtr<int, count_free>) == sizeof(int*), "the deleter takes no room");
  {
    CPtr<int, count_free> none;
    CPtr<int, count_free> one(new int(1));
    CPtr<int, count_free> moved = std::move(one);
  }
  EXPECT_EQ(frees, 1);
}

TEST(AliveToken, AWatchSeesItsOwnerGo) {
  AliveToken::Watch watch;
  EXPECT_FALSE(watch.alive()) << "a watch of nothing";
  {
    AliveToken token;
    watch = token.watch();
    EXPECT_TRUE(watch.alive());
  }
  EXPECT_FALSE(watch.alive());
}

}  // namespace
}  // namespace fenlo
