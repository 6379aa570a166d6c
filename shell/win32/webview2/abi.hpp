/*
 * Gives the program a binary view of the WebView2 runtime: interface identifiers, vtable layouts,
 * enumerations and plain structs, with no behaviour of its own beyond building an IID. Control
 * starts at the client DLL's creation function, whose completion handler receives an environment;
 * the environment creates a controller for a window, and the controller hands out the web view.
 * From there the program registers handlers through add_ methods, keeps the token each
 * registration yields for the matching remove_ call, and is called back through Invoke. The layout
 * is the contract, so methods must not be reordered, inserted, overloaded or dropped, and
 * parameter types must keep their size.
 */
#pragma once
// The WebView2 COM interfaces the Windows backend uses, declared by the
// program itself: each interface is a pure virtual class whose methods sit in
// the runtime's vtable order (slots 0-2 are IUnknown's), so a pointer the
// runtime hands over can be called directly. Interfaces the backend never
// calls are only forward-declared; a method that takes one keeps its slot.
#include <windows.h>

#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace halvo::shell::win32::wv2 {

// Makes an IID from its textual parts.
constexpr IID make_iid(std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint64_t d) {
  // The last two groups of the textual form are joined into d and split again from the high byte
  // down, because the final eight bytes of an IID are a byte array in textual order. For
  // 0x8c0595a9ceb9d1c5 the shift by 56 gives 0x8c first and the unshifted cast gives 0xc5 last.
  // Copying d as a plain integer would store those bytes reversed on a little-endian machine, and
  // QueryInterface would then not recognise the interface.
  return IID{a, b, c,
             {static_cast<unsigned char>(d >> 56), static_cast<unsigned char>(d >> 48),
              static_cast<unsigned char>(d >> 40), static_cast<unsigned char>(d >> 32),
              static_cast<unsigned char>(d >> 24), static_cast<unsigned char>(d >> 16),
              static_cast<unsigned char>(d >> 8), static_cast<unsigned char>(d)}};
}

// Enumerations (all 32 bits wide).
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : std::int32_t {
  // Used as a filter value, zero matches requests of whatever kind, while 1 narrows the match to
  // document loads. The runtime can report kinds with no name here; the fixed underlying type lets
  // the enum hold them, so a switch over it needs a default branch.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
};
enum COREWEBVIEW2_MOVE_FOCUS_REASON : std::int32_t {
  // The reason tells the engine where focus should land: NEXT enters at the first focusable
  // element, as for Tab, and PREVIOUS at the last, as for Shift+Tab. PROGRAMMATIC carries no
  // direction.
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};
enum COREWEBVIEW2_PROCESS_FAILED_KIND : std::int32_t {
  // The kinds call for different recovery. After the browser process exits, the web view and its
  // controller are dead and have to be created again, whereas after a render process exits the
  // same web view can be reloaded. An unresponsive renderer is still running and may recover by
  // itself.
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
};
enum COREWEBVIEW2_WEB_ERROR_STATUS : std::int32_t {
  // Just two statuses are named, yet the runtime reports others as well, and those arrive as
  // unnamed values of the same 32-bit type. Treat a status that is not named here as an ordinary
  // load error, not as impossible.
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  // The status of a navigation that was stopped or replaced rather than one that went wrong, so it
  // is worth telling apart from real load failures.
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
};
// Has no enumerators but still a fixed size, which is what CapturePreview's slot needs for its
// first argument to keep its place.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : std::int32_t {};
// These enums cross the COM boundary by value and through out pointers. If the size differed, the
// runtime would write past the caller's variable or read a wrong argument, so a mismatch stops the
// build instead.
static_assert(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT) == 4 && sizeof(COREWEBVIEW2_WEB_ERROR_STATUS) == 4);
// The token is passed by value to the remove_ methods. On 32-bit x86 it takes eight bytes of stack
// that the callee pops, so another size would unbalance the stack.
static_assert(sizeof(EventRegistrationToken) == 8);

// Interfaces that only appear as parameters of slots the backend skips.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
// A forward declaration that is completed further down, where the handler's Invoke is spelled out;
// repeating a struct declaration is legal C++.
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;

// The handlers and the environment name these types before their definitions. A pointer to an
// incomplete type is enough for a signature, but calling through it, or converting it to IUnknown,
// needs the full definition below.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;  // in full below
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

// ---- Environment creation ----

inline constexpr IID IID_ICoreWebView2EnvironmentOptions =
    make_iid(0x2fde08a8, 0x1e9a, 0x4766, 0x8c0595a9ceb9d1c5);
// Here the direction is reversed: an object passed as the creation function's options is called by
// the runtime, which first asks it for this IID through QueryInterface. An implementation
// therefore has to fill these slots in exactly this order.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // A string returned through an LPWSTR out parameter is freed by the receiver with CoTaskMemFree.
  // An options object must therefore allocate what its getters return with CoTaskMemAlloc, not
  // hand out a pointer into its own storage.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// The handler IIDs are needed because the program supplies the objects: QueryInterface on a
// handler compares the requested IID with this one and with IUnknown's. Being inline, the constant
// has one definition however many source files include it.
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler =
    make_iid(0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6b5124fee6cc14d);
// Creation finishes asynchronously, so the outcome arrives here and not from the creation call.
// Look at errorCode before touching result, and take a reference with AddRef to keep the
// environment after Invoke returns, since the argument is only lent for the call.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler =
    make_iid(0x6c4819f3, 0xc9b7, 0x4260, 0x8127c9f5bde7f68c);
// The second asynchronous step, with the same rules: result is usable only when errorCode reports
// success, and needs its own reference to outlive the call. The window may have been closed
// between the request and this callback, so its state has to be checked again here.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

inline constexpr IID IID_ICoreWebView2Environment = make_iid(0xb96d755e, 0x0319, 0x4e92, 0xa29623436f46a1fc);
struct ICoreWebView2Environment : IUnknown {
  // A successful return means that creation was started, not that a controller exists. The
  // controller comes through the handler, which runs on the calling thread and so needs that
  // thread's message loop to be running.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Builds an answer that can be given to put_Response on a resource request. The headers are a
  // single string with one "Name: value" per line, and the body is read from the stream, which
  // must be positioned at the first byte to send.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode,
                                                              LPCWSTR reasonPhrase, LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// The client DLL's creation function: checkRunningInstance, runtimeType
// (0 installed, 1 fixed folder), userDataFolder, options, completion.
using CreateWebViewEnvironmentWithOptionsInternalFn = HRESULT(STDAPICALLTYPE*)(
    bool, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
// A narrow string, as GetProcAddress takes export names in that form. The address found must be
// cast to the function type above, and the compiler can't check that cast: the calling convention
// and the one-byte bool in first place, unlike the four-byte BOOL used by the interfaces, have to
// match by hand.
inline constexpr const char* kCreateEnvironmentExport = "CreateWebViewEnvironmentWithOptionsInternal";

// ---- Controller ----

inline constexpr IID IID_ICoreWebView2Controller = make_iid(0x4d00c0d1, 0x9434, 0x4eb6, 0x80788697a560334f);
// Ties a web view to its parent window: size, visibility, focus and lifetime go through here, page
// content through ICoreWebView2. Its own methods fill slots 3 to 25, and the later versions
// continue from 26. The BOOL getters write four bytes, so pass the address of a BOOL, not of a C++
// bool.
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is in the parent window's client coordinates, and the web view does not follow
  // the parent's size by itself. A 16-byte RECT is passed by value, so replacing it with a pointer
  // or reference would change the ABI on 32-bit x86.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  // Registered on the controller, unlike the page events, because the keys go to the engine's own
  // window while the web view has focus and do not pass through the parent's window procedure.
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // Meant for when the parent window moves without being resized, so that the engine can place its
  // popups and dialogs by the new screen position.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the web view down explicitly. Releasing the program's pointers is not a substitute, as
  // other references may keep the controller alive; after Close, calls on the web view fail.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // The returned pointer carries a reference of its own, as COM out parameters do, and the caller
  // releases it.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// Later controller versions, declared up to the one whose external-drop
// switch the file drops need.
struct COREWEBVIEW2_COLOR {
  // The byte order is alpha, red, green, blue, so opaque red is {255, 255, 0, 0}. That is not the
  // layout of a Win32 COLORREF, which has red in its low byte and no alpha; copy the channels one
  // by one instead of reinterpreting the value.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};
// The first value measures bounds in physical pixels, the second in units multiplied by the
// rasterization scale: at a scale of 1.5, a width of 800 covers 800 pixels in the first mode and
// 1200 in the second.
enum COREWEBVIEW2_BOUNDS_MODE { COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS, COREWEBVIEW2_BOUNDS_MODE_USE_RASTERIZATION_SCALE };
struct ICoreWebView2RasterizationScaleChangedEventHandler;

// Has no IID constant of its own and serves as a link in the inheritance chain. Its two methods
// take slots 26 and 27, and removing either would shift the slots of the versions derived from it.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;
};

// Also a link in the chain, holding slots 28 to 35. Its eight methods must stay even if nobody
// calls them, since the external-drop pair below is found by counting past them.
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
  virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(
      ICoreWebView2RasterizationScaleChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* boundsMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE boundsMode) = 0;
};

inline constexpr IID IID_ICoreWebView2Controller4 = make_iid(0x97d418d5, 0xa426, 0x4e49, 0xa151e1a10f327d9e);
// Obtain this through QueryInterface with the IID above, not by casting a base controller pointer.
// A runtime too old to have it answers E_NOINTERFACE, and the slots reached by a cast would then
// lie beyond the end of its vtable.
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
  virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) = 0;
  // Slot 37. Passing FALSE stops the web view from accepting content dragged in from outside it.
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) = 0;
};

// ---- Settings ----

inline constexpr IID IID_ICoreWebView2Settings = make_iid(0xe562e4f0, 0xd7fa, 0x43ac, 0x8d71c05150499f00);
// Nine switches as get and put pairs in slots 3 to 20. Changes generally show from the next
// navigation on, so apply them before the first Navigate if the first page is to follow them.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

inline constexpr IID IID_ICoreWebView2Settings2 = make_iid(0xee9a0f68, 0xf46c, 0x4e32, 0xac23ef8cac224d2a);
// Adds slots 21 and 22 to the base settings. Query for it on the object that get_Settings returns,
// and be ready for an older runtime to refuse.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;
};

// ---- Web resources ----

inline constexpr IID IID_ICoreWebView2HttpHeadersCollectionIterator =
    make_iid(0x0702fc30, 0xf43b, 0x47bb, 0xab52a42cb552ad9f);
// Walk it by testing get_HasCurrentHeader, reading the header, then calling MoveNext until it
// reports FALSE. Testing first covers an empty collection. The name and the value are two separate
// allocations, and both have to be freed with CoTaskMemFree.
struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) = 0;
};

inline constexpr IID IID_ICoreWebView2HttpRequestHeaders = make_iid(0xe86cac0e, 0x5523, 0x465c, 0xb5368fb9fc8c8c60);
// Its slots differ from those of the response headers although the names overlap: GetHeader is
// slot 3 here and slot 5 there, Contains is 5 here and 4 there. The two types can't stand in for
// each other.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
};

inline constexpr IID IID_ICoreWebView2HttpResponseHeaders =
    make_iid(0x03c5ff5a, 0x9b45, 0x4a88, 0x881c89a9f328619c);
// AppendHeader adds to what is there and does not replace it, so a name may occur more than once,
// as Set-Cookie does; GetHeaders exists to read such repeated values.
struct ICoreWebView2HttpResponseHeaders : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
};

inline constexpr IID IID_ICoreWebView2WebResourceRequest = make_iid(0x97055cd4, 0x512c, 0x4264, 0x8b5fe3f446cea6a5);
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  // The body as a stream; a request without a body, such as a plain GET, yields a null stream, so
  // test the pointer as well as the HRESULT.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

inline constexpr IID IID_ICoreWebView2WebResourceResponse =
    make_iid(0xaafcc94f, 0xfa27, 0x48fd, 0x97df830ef75aaec9);
struct ICoreWebView2WebResourceResponse : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

inline constexpr IID IID_ICoreWebView2Deferral = make_iid(0xc10e7f7b, 0xb585, 0x46f0, 0xa6238befbf3e4ee0);
// Complete must be reached on failure paths too: until it is called, the engine keeps the request
// or window it was taken for waiting.
struct ICoreWebView2Deferral : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventArgs =
    make_iid(0x453e667f, 0x12c7, 0x49d4, 0xbe6dddbe7956f57a);
// A response set through put_Response replaces the network load; if none is set, the engine
// carries on with the request itself.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Take the deferral inside the handler when the answer will come later. Without it, the engine
  // looks for the response as soon as Invoke returns. Hold a reference to the arguments as well,
  // then call put_Response before Complete.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

// ---- Messages, navigation, process failure ----

struct ICoreWebView2WindowFeatures;

inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventArgs =
    make_iid(0x34acb11c, 0xfc37, 0x4418, 0x9132f9c21d1eafb9);
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  // TRUE tells the engine that the program has dealt with the request, so it opens no popup window
  // of its own. FALSE, with no new window supplied, leaves the default behaviour in place.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};

inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler =
    make_iid(0xd4c185fe, 0xc81c, 0x4989, 0x97af2d3fa7ab5651);
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventArgs =
    make_iid(0x0f99a40c, 0xe962, 0x4207, 0x9e92e3d542eff849);
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) = 0;
  // Succeeds only if the page posted a string; for an object or a number it returns an error,
  // while get_WebMessageAsJson covers both. For the string hi, this gives hi and the JSON form
  // gives "hi" with its quotes.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) = 0;
};

inline constexpr IID IID_ICoreWebView2NavigationStartingEventArgs =
    make_iid(0x5b495469, 0xe119, 0x438a, 0x9b187604f25f2e49);
// The interface has no GetDeferral, so the decision to cancel has to be made before Invoke
// returns. A redirect raises the event again with get_IsRedirected set, which means that an
// address check sees the target of the redirect too.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // The same number appears in the completed event's arguments, which lets the program pair a
  // completion with its start when navigations overlap.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

inline constexpr IID IID_ICoreWebView2NavigationCompletedEventArgs =
    make_iid(0x30d68b7d, 0x20d9, 0x4752, 0xa9caec8448fbb5c1);
// Raised for failures as well as successes, so read get_IsSuccess first; the error status matters
// when that is FALSE.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

inline constexpr IID IID_ICoreWebView2ProcessFailedEventArgs =
    make_iid(0x8155a9a4, 0x1474, 0x4a86, 0x8cae151b0fa6b8ca);
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};

// ---- Event and completion handlers (the program implements these) ----

inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventHandler =
    make_iid(0x57213f19, 0x00e6, 0x49fa, 0x8e07898ea01ecbd2);
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventHandler =
    make_iid(0xab00b74c, 0x15f1, 0x4646, 0x80e8e76341d25d71);
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler =
    make_iid(0x9adbe429, 0xf36d, 0x432b, 0x9ddcf8881fbd76e3);
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

inline constexpr IID IID_ICoreWebView2NavigationCompletedEventHandler =
    make_iid(0xd33a35bf, 0x1c49, 0x4f98, 0x93ab006e0533fe1c);
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// The content-loading event's handler. The program reads nothing of the
// event's arguments, so they are taken as the IUnknown they derive from.
inline constexpr IID IID_ICoreWebView2ContentLoadingEventHandler =
    make_iid(0x364471e7, 0xf2be, 0x4910, 0xbdbad72077d51c4b);
// Declaring args as IUnknown leaves the ABI unchanged, because an interface pointer has the same
// size whatever its static type. Reading the arguments later would need a QueryInterface for their
// real interface.
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// Key presses the engine reports before it handles them itself.
enum COREWEBVIEW2_KEY_EVENT_KIND : std::int32_t {
  // SYSTEM kinds are keys pressed with Alt held, like WM_SYSKEYDOWN. A shortcut such as Alt+Left
  // arrives as kind 2 and Ctrl+R as kind 0, so a handler that checks one kind misses the other
  // group.
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  // Six four-byte fields, 24 bytes, written into storage the caller provides. They unpack what a
  // key message's lParam holds: in 0x001E0001 the low word gives a RepeatCount of 1 and bits 16 to
  // 23 a ScanCode of 0x1E.
  UINT32 RepeatCount;
  UINT32 ScanCode;
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventArgs =
    make_iid(0x9f760f8a, 0xfb79, 0x42be, 0x99907b56900fa9c7);
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE keeps the engine from acting on the key itself, so set it before Invoke returns, and just
  // for keys the program consumes; otherwise the page and the engine's own shortcuts lose them.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventHandler =
    make_iid(0xb29c7e28, 0xfa79, 0x41a8, 0x8e4465811c76dcb2);
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  // The sender is the controller here, not the web view as in the other event handlers, which
  // matters if a shared handler template assumes one sender type.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

inline constexpr IID IID_ICoreWebView2ProcessFailedEventHandler =
    make_iid(0x79e0aea4, 0x990b, 0x42d9, 0xaa1d0fcc2e5bc7f1);
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

inline constexpr IID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler =
    make_iid(0xb99369f3, 0x9b11, 0x47b5, 0xbc6f8e7895fcea17);
// On success, result is the identifier to hand to RemoveScriptToExecuteOnDocumentCreated. The
// string belongs to the runtime and has to be copied to be kept.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

inline constexpr IID IID_ICoreWebView2ExecuteScriptCompletedHandler =
    make_iid(0x49511172, 0xcc67, 0x4bca, 0x9923137112f4c4cc);
// Invoke has the same signature as in the script registration handler above, but the IID and the
// meaning differ: result is the script's value encoded as JSON, so the string a arrives as "a" in
// quotes.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

// ---- The web view ----

inline constexpr IID IID_ICoreWebView2 = make_iid(0x76eceacb, 0x0462, 0x4d94, 0xac83423a6793775e);
// The numbers in the trailing comments are vtable slots counted from zero, with IUnknown in 0 to
// 2. They are checkpoints: after an edit, counting from one to the next shows whether a method was
// lost, as in 3 for get_Settings and 9 for add_ContentLoading, with five methods between them.
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                       EventRegistrationToken* token) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                            EventRegistrationToken* token) = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Shares the handler type with add_NavigationStarting, and Invoke doesn't tell which
  // registration fired. Register separate handler objects if frames and the top-level page are to
  // be treated differently.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                      EventRegistrationToken* token) = 0;  // 25
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script runs in documents created after registration, before their own scripts, and not in
  // the page already loaded. Wait for completion before the first Navigate if that page depends on
  // it.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;  // 29
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format,
                                                   IStream* imageStream,
                                                   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;  // 34
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR methodName, LPCWSTR parametersAsJson, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;  // 44
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;  // 51
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) = 0;
  // Adding the handler is half of the setup: the event is raised for requests that match a filter
  // added with AddWebResourceRequestedFilter, so without a filter the handler stays silent.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 55
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // The address may contain wildcards, * for a run of characters and ? for a single one. The const
  // on these by-value parameters has no effect on the ABI.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                                  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;  // 60
};

}  // namespace halvo::shell::win32::wv2
