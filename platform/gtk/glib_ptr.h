#pragma once
// Owning wrappers for GObject references and GLib allocations, so no code path forgets an unref.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <string_view>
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

// How each non-GObject GLib type is let go: one line per type. A type without a line does not compile.
template <typename T>
struct GFree;
template <typename T, auto Release>
struct GFreeWith {
  void operator()(T* p) const { Release(p); }
};
template <>
struct GFree<char> : GFreeWith<char, g_free> {};
template <>
struct GFree<char*> : GFreeWith<char*, g_strfreev> {};
template <>
struct GFree<GError> : GFreeWith<GError, g_error_free> {};
template <>
struct GFree<GVariant> : GFreeWith<GVariant, g_variant_unref> {};
template <>
struct GFree<GVariantIter> : GFreeWith<GVariantIter, g_variant_iter_free> {};
template <>
struct GFree<GKeyFile> : GFreeWith<GKeyFile, g_key_file_unref> {};
template <>
struct GFree<GBytes> : GFreeWith<GBytes, g_bytes_unref> {};
template <>
struct GFree<GDBusNodeInfo> : GFreeWith<GDBusNodeInfo, g_dbus_node_info_unref> {};

// Sole owner of a GLib allocation of type T.
template <typename T>
using GPtr = std::unique_ptr<T, GFree<T>>;
using GCharPtr = GPtr<char>;
using GStrvPtr = GPtr<char*>;
using GErrorPtr = GPtr<GError>;
using GVariantPtr = GPtr<GVariant>;
using GKeyFilePtr = GPtr<GKeyFile>;
using GBytesPtr = GPtr<GBytes>;

// An out-parameter that hands what the call stored to its owner: `GErrorPtr error; f(..., out(error));`
template <typename T>
class GOut {
 public:
  explicit GOut(GPtr<T>& owner) : m_owner(owner) {}
  GOut(const GOut&) = delete;
  GOut& operator=(const GOut&) = delete;
  ~GOut() { m_owner.reset(m_raw); }
  operator T**() { return &m_raw; }

 private:
  GPtr<T>& m_owner;
  T* m_raw = nullptr;
};
template <typename T>
GOut<T> out(GPtr<T>& owner) {
  return GOut<T>(owner);
}

inline std::string message_of(const GErrorPtr& error, std::string_view fallback = "unknown error") {
  return error && error->message ? std::string(error->message) : std::string(fallback);
}

// Takes ownership of a variant that may be floating.
inline GVariantPtr adopt_variant(GVariant* v) {
  return GVariantPtr(v ? g_variant_ref_sink(v) : nullptr);
}

}  // namespace corvanta::platform::gtk
