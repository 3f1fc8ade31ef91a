#pragma once
// Owning wrappers for GObject references and GLib allocations, so no code path forgets an unref.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace corvanta::platform::gtk {

// A strong reference to a GObject; adopts the reference it is given.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* adopted) : m_ptr(adopted) {}
  GObjectPtr(const GObjectPtr& other) : m_ptr(other.m_ptr) {
    if (m_ptr) g_object_ref(m_ptr);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }
  ~GObjectPtr() {
    if (m_ptr) g_object_unref(m_ptr);
  }
  // Takes a new reference to an object owned elsewhere.
  static GObjectPtr ref(T* borrowed) {
    if (borrowed) g_object_ref(borrowed);
    return GObjectPtr(borrowed);
  }
  // Sinks a floating reference (GtkWidget, GVariant-like GObjects) or adopts a full one.
  static GObjectPtr ref_sink(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr(object);
  }
  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }
  void reset() { *this = GObjectPtr(); }

 private:
  T* m_ptr = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
// Use with out_param(): `GErrorPtr error; f(..., out(error));`
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

class GErrorOut {
 public:
  explicit GErrorOut(GErrorPtr& owner) : m_owner(owner) {}
  ~GErrorOut() { m_owner.reset(m_raw); }
  operator GError**() { return &m_raw; }

 private:
  GErrorPtr& m_owner;
  GError* m_raw = nullptr;
};
inline GErrorOut out(GErrorPtr& owner) {
  return GErrorOut(owner);
}
inline std::string message_of(const GErrorPtr& error, std::string_view fallback = "unknown error") {
  return error && error->message ? std::string(error->message) : std::string(fallback);
}

struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;
// Takes ownership of a variant that may be floating.
inline GVariantPtr adopt_variant(GVariant* v) {
  return GVariantPtr(v ? g_variant_ref_sink(v) : nullptr);
}

struct GKeyFileDeleter {
  void operator()(GKeyFile* k) const { g_key_file_unref(k); }
};
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileDeleter>;

struct GStrvDeleter {
  void operator()(char** v) const { g_strfreev(v); }
};
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace corvanta::platform::gtk
