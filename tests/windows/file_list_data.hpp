#pragma once
// A shell file list (CF_HDROP) as a drag source offers it, for the tests and
// the drop tool: the DROPFILES block, a data object handing it out, and a
// drag source that drops after a few rounds of the system's drag loop.
#include <windows.h>

#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/win32/com_ptr.hpp"

namespace halvo::shell::win32 {

// A DROPFILES block followed by `names` (wide or ANSI bytes as given).
inline std::vector<unsigned char> file_list_block(const std::vector<unsigned char>& names, bool wide,
                                                  DWORD offset = sizeof(DROPFILES)) {
  std::vector<unsigned char> block(sizeof(DROPFILES) + names.size());
  DROPFILES header{};
  header.pFiles = offset;
  header.fWide = wide ? TRUE : FALSE;
  std::memcpy(block.data(), &header, sizeof header);
  std::memcpy(block.data() + sizeof header, names.data(), names.size());
  return block;
}

inline std::vector<unsigned char> wide_names(const std::wstring& joined) {
  std::vector<unsigned char> bytes(joined.size() * sizeof(wchar_t));
  std::memcpy(bytes.data(), joined.data(), bytes.size());
  return bytes;
}

inline std::vector<unsigned char> ansi_names(const std::string& joined) { return {joined.begin(), joined.end()}; }

// A data object holding a file list (or, with no block, offering none).
class FileListData final : public ComObject<IDataObject> {
 public:
  explicit FileListData(std::vector<unsigned char> block) : ComObject(&IID_IDataObject), block_(std::move(block)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    if (block_.empty() || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block_.size());
    if (!memory) return E_OUTOFMEMORY;
    std::memcpy(GlobalLock(memory), block_.data(), block_.size());
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format && !block_.empty() && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<unsigned char> block_;
};

inline ComPtr<IDataObject> files_data(const std::wstring& joined) {
  return ComPtr<IDataObject>::adopt(new FileListData(file_list_block(wide_names(joined), true)));
}

// Lets the system's drag loop run a few rounds, then drops.
class DroppingSource final : public ComObject<IDropSource> {
 public:
  DroppingSource() : ComObject(&IID_IDropSource) {}
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return ++rounds_ < 4 ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  int rounds_ = 0;
};

}  // namespace halvo::shell::win32
