#pragma once
// Owners for the Windows backend's system objects: COM interface pointers,
// kernel handles, GDI objects and icons, each released by its own call when
// the owner goes.
#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace halvo::shell::win32 {

// Owns one reference of a COM interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller holds (an out-parameter's).
  static ComPtr adopt(T* raw) {
    ComPtr p;
    p.ptr_ = raw;
    return p;
  }
  // Adds a reference of its own.
  static ComPtr share(T* raw) {
    if (raw) raw->AddRef();
    return adopt(raw);
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (auto* p = std::exchange(ptr_, nullptr)) p->Release();
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &ptr_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  T* detach() { return std::exchange(ptr_, nullptr); }

  // QueryInterface into another owner; empty when the object lacks it.
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> out;
    if (ptr_) ptr_->QueryInterface(iid, out.put_void());
    return out;
  }

 private:
  T* ptr_ = nullptr;
};

// The IUnknown part of a COM object the program implements itself: one
// reference count (the creator holds the first reference; the last Release
// deletes it), and QueryInterface answering IUnknown and the interface's
// IID, when that is known.
template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || (iid_ && IsEqualIID(riid, *iid_))) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit ComObject(const IID* iid) : iid_(iid) {}
  virtual ~ComObject() = default;

 private:
  const IID* iid_;
  std::atomic<ULONG> references_{1};
};

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using HandlePtr = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); }
};
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;

struct IconDestroyer {
  void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

struct DcDeleter {
  void operator()(HDC dc) const noexcept { DeleteDC(dc); }
};
using MemoryDcPtr = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

struct LibraryFreer {
  void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFreer>;

struct RegistryKeyCloser {
  void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using RegistryKeyPtr = std::unique_ptr<std::remove_pointer_t<HKEY>, RegistryKeyCloser>;

struct CoTaskMemFreer {
  void operator()(void* memory) const noexcept { CoTaskMemFree(memory); }
};
// A string the system allocated with CoTaskMemAlloc.
using CoTaskString = std::unique_ptr<wchar_t, CoTaskMemFreer>;

}  // namespace halvo::shell::win32
