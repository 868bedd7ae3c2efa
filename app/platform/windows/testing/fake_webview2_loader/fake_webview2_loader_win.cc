// A stand-in for the WebView2 runtime and its loader, for the Windows-build test of the web view
// host under Wine (which has no runtime). Built as WebView2Loader.dll beside the test program, it
// answers CreateCoreWebView2EnvironmentWithOptions with a fake environment whose controller and
// view record what the host sets up and keep the host's handlers, so that the test can raise the
// view's events (page messages, navigations, new windows, resource requests) and read what the
// host answered. Completion handlers run later through the calling thread's messages, as the
// runtime's do. Everything here runs on that thread. With SELK_FAKE_WEBVIEW=no-runtime in the
// environment the environment fails to start, as without an installed runtime.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/platform/windows/com_ptr_win.h"
#include "app/platform/windows/testing/fake_webview2_driver.h"
#include "app/platform/windows/testing/fake_webview2_loader/stub_interfaces_win.h"
#include "app/platform/windows/webview2_win.h"

namespace selk::app::platform::wv2::fake {
namespace {

constexpr UINT kCompleteEnvironment = WM_APP + 1;
constexpr UINT kCall = WM_APP + 2;

template <typename Base>
class Unknown : public Base {
 public:
  virtual ~Unknown() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (!IsEqualIID(iid, IID_IUnknown)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IUnknown*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

template <typename T>
ComPtr<T> keep(T* p) {
  if (p != nullptr) p->AddRef();
  return ComPtr<T>(p);
}

LPWSTR co_text(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out != nullptr) wcscpy(out, text.c_str());
  return out;
}

// What the host set up, and its handlers.
struct Record {
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> filters;
  std::wstring navigated;
  std::vector<std::wstring> posted;
  std::wstring user_data_folder;
  int web_messages = -1, dev_tools = -1, host_objects = -1, status_bar = -1;
  RECT bounds{};
  int visible = -1;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> on_navigation;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> on_resource;
};
Record g_record;
HWND g_window = nullptr;
ICoreWebView2* g_view = nullptr;  // owned by the controller

class FakeSettings final : public Unknown<StubSettings> {
 public:
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return set(g_record.web_messages, v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set(g_record.dev_tools, v); }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
    return set(g_record.host_objects, v);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set(g_record.status_bar, v); }

 private:
  static HRESULT set(int& field, BOOL v) {
    field = v ? 1 : 0;
    return S_OK;
  }
};

class FakeView final : public Unknown<StubView> {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    *out = new FakeSettings();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    g_record.navigated = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    g_record.on_navigation = keep(h);
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
    g_record.scripts.emplace_back(script);
    if (h != nullptr) h->Invoke(S_OK, L"script-1");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    g_record.posted.emplace_back(json);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    g_record.on_message = keep(h);
    token->value = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    g_record.on_new_window = keep(h);
    token->value = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
    g_record.on_resource = keep(h);
    token->value = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext) override {
    g_record.filters.emplace_back(uri);
    return S_OK;
  }
};

class FakeController final : public Unknown<StubController> {
 public:
  FakeController() : view_(new FakeView()) { g_view = view_.get(); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    g_record.visible = v ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    g_record.bounds = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view_->AddRef();
    *out = view_.get();
    return S_OK;
  }

 private:
  ComPtr<FakeView> view_;
};

// A response as the host made it.
class FakeResponse final : public Unknown<ICoreWebView2WebResourceResponse> {
 public:
  FakeResponse(IStream* content, int status, std::wstring headers)
      : content_(keep(content)), status_(status), headers_(std::move(headers)) {}
  ComPtr<IStream> content_;
  int status_;
  std::wstring headers_;
};

class FakeEnvironment final : public Unknown<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    ComPtr<FakeController> controller(new FakeController());
    return handler->Invoke(S_OK, controller.get());
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    *out = new FakeResponse(content, status, headers != nullptr ? headers : L"");
    return S_OK;
  }
};

class FakeMessageArgs final : public Unknown<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeMessageArgs(std::wstring source, std::wstring json)
      : source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    *out = co_text(json_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) override { return E_INVALIDARG; }

 private:
  std::wstring source_, json_;
};

class FakeNavigationArgs final : public Unknown<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit FakeNavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return no(v); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override { return no(v); }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    *v = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancel_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }
  BOOL cancel_ = FALSE;

 private:
  static HRESULT no(BOOL* v) {
    *v = FALSE;
    return S_OK;
  }
  std::wstring uri_;
};

class FakeNewWindowArgs final : public Unknown<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = handled_;
    return S_OK;
  }
  BOOL handled_ = FALSE;

 private:
  std::wstring uri_;
};

class FakeResourceRequest final : public Unknown<ICoreWebView2WebResourceRequest> {
 public:
  explicit FakeResourceRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class FakeResourceArgs final : public Unknown<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeResourceArgs(std::wstring uri) : request_(new FakeResourceRequest(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request_->AddRef();
    *out = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    *out = response_.get();
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    response_ = keep(static_cast<FakeResponse*>(r));
    return S_OK;
  }
  ComPtr<FakeResponse> response_;

 private:
  ComPtr<FakeResourceRequest> request_;
};

void copy_out(fake_webview2::Request& r, const std::wstring& text) {
  const std::size_t n = std::min(text.size(), std::size(r.out) - 1);
  wmemcpy(r.out, text.c_str(), n);
  r.out[n] = L'\0';
}

void run(fake_webview2::Request& r) {
  using fake_webview2::Op;
  switch (r.op) {
    case Op::kReport: {
      std::wstring lines;
      for (const auto& s : g_record.scripts)
        lines += L"script: " + std::to_wstring(s.size()) + L" characters, " +
                 (s.find(L"selkBridge") != std::wstring::npos ? L"defines selkBridge" : L"no bridge") + L"\n";
      for (const auto& f : g_record.filters) lines += L"filter: " + f + L"\n";
      if (!g_record.navigated.empty()) lines += L"navigate: " + g_record.navigated + L"\n";
      lines += L"user data: " + g_record.user_data_folder + L"\n";
      lines += L"settings: web messages " + std::to_wstring(g_record.web_messages) + L", dev tools " +
               std::to_wstring(g_record.dev_tools) + L", host objects " +
               std::to_wstring(g_record.host_objects) + L", status bar " +
               std::to_wstring(g_record.status_bar) + L"\n";
      lines += L"bounds: " + std::to_wstring(g_record.bounds.right - g_record.bounds.left) + L"x" +
               std::to_wstring(g_record.bounds.bottom - g_record.bounds.top) + L"\n";
      lines += L"visible: " + std::to_wstring(g_record.visible) + L"\n";
      copy_out(r, lines);
      break;
    }
    case Op::kMessage: {
      ComPtr<FakeMessageArgs> args(new FakeMessageArgs(r.a, r.b));
      r.result = g_record.on_message ? g_record.on_message->Invoke(g_view, args.get()) : E_FAIL;
      break;
    }
    case Op::kNavigation: {
      ComPtr<FakeNavigationArgs> args(new FakeNavigationArgs(r.a));
      if (g_record.on_navigation) g_record.on_navigation->Invoke(g_view, args.get());
      r.result = args->cancel_ ? 1 : 0;
      break;
    }
    case Op::kNewWindow: {
      ComPtr<FakeNewWindowArgs> args(new FakeNewWindowArgs(r.a));
      if (g_record.on_new_window) g_record.on_new_window->Invoke(g_view, args.get());
      r.result = args->handled_ ? 1 : 0;
      break;
    }
    case Op::kResource: {
      ComPtr<FakeResourceArgs> args(new FakeResourceArgs(r.a));
      if (g_record.on_resource) g_record.on_resource->Invoke(g_view, args.get());
      r.result = 0;
      r.body_size = 0;
      if (!args->response_) break;
      r.result = args->response_->status_;
      copy_out(r, args->response_->headers_);
      if (IStream* s = args->response_->content_.get()) {
        LARGE_INTEGER zero{};
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        char buffer[4096];
        ULONG got = 0;
        while (SUCCEEDED(s->Read(buffer, sizeof buffer, &got)) && got > 0) {
          const std::size_t room = sizeof r.body - std::min(r.body_size, sizeof r.body);
          memcpy(r.body + std::min(r.body_size, sizeof r.body), buffer, std::min<std::size_t>(room, got));
          r.body_size += got;
        }
      }
      break;
    }
    case Op::kPosted: {
      std::wstring lines;
      for (const auto& p : g_record.posted) lines += p + L"\n";
      g_record.posted.clear();
      copy_out(r, lines);
      break;
    }
  }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kCompleteEnvironment) {
    auto* handler = reinterpret_cast<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(lparam);
    // SELK_FAKE_WEBVIEW=no-runtime: the loader is there, the runtime is not.
    wchar_t mode[32] = {};
    GetEnvironmentVariableW(L"SELK_FAKE_WEBVIEW", mode, 32);
    ComPtr<FakeEnvironment> environment(new FakeEnvironment());
    if (wcscmp(mode, L"no-runtime") == 0) {
      handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    } else {
      handler->Invoke(S_OK, environment.get());
    }
    handler->Release();
    return 0;
  }
  if (message == kCall) {
    run(*reinterpret_cast<fake_webview2::Request*>(lparam));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace
}  // namespace selk::app::platform::wv2::fake

using namespace selk::app::platform::wv2;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, IUnknown*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  fake::g_record.user_data_folder = user_data_folder != nullptr ? user_data_folder : L"(none)";
  if (fake::g_window == nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = fake::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SelkFakeWebView2";
    RegisterClassW(&wc);
    fake::g_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     wc.hInstance, nullptr);
  }
  handler->AddRef();
  PostMessageW(fake::g_window, fake::kCompleteEnvironment, 0, reinterpret_cast<LPARAM>(handler));
  return S_OK;
}

extern "C" __declspec(dllexport) int selk_fake_webview_call(
    selk::app::platform::fake_webview2::Request* request) {
  if (fake::g_window == nullptr || fake::g_view == nullptr) return -1;
  SendMessageW(fake::g_window, fake::kCall, 0, reinterpret_cast<LPARAM>(request));
  return 0;
}
