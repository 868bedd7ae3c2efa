#include "app/platform/windows/webview_host_win.h"

#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "app/platform/windows/com_ptr_win.h"
#include "app/platform/windows/web_bridge.h"
#include "app/platform/windows/webview2_win.h"
#include "base/os/shared_library.h"
#include "base/os/wide_win.h"

namespace selk::app::platform {
namespace {

using base::win::from_wide_lenient;
using base::win::to_wide;

std::wstring wide(std::string_view text) { return to_wide(text).value_or(std::wstring()); }

std::string hresult_text(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

// A string the runtime allocated for the caller (CoTaskMemFree).
class CoTaskText {
 public:
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() { CoTaskMemFree(text_); }
  LPWSTR* out() { return &text_; }
  std::string utf8() const { return text_ == nullptr ? std::string() : from_wide_lenient(text_); }

 private:
  LPWSTR text_ = nullptr;
};

// One of our completion or event handlers: IUnknown and an Invoke that calls `fn`.
template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> fn_;
};

template <typename Interface, typename... Args, typename Fn>
ComPtr<Interface> handler(Fn fn) {
  return ComPtr<Interface>(new Handler<Interface, Args...>(std::function<HRESULT(Args...)>(std::move(fn))));
}

class WebViewHostImpl final : public WebViewHost {
 public:
  WebViewHostImpl(WebViewSpec spec, base::os::SharedLibrary loader)
      : spec_(std::move(spec)), loader_(std::move(loader)) {}

  ~WebViewHostImpl() override {
    if (controller_) controller_->Close();
  }

  base::Status begin() {
    auto create =
        reinterpret_cast<wv2::CreateEnvironmentWithOptionsFn>(loader_.symbol(wv2::kCreateEnvironmentExport));
    if (create == nullptr)
      return base::Error(std::string(wv2::kLoaderFileName) + " has no " + wv2::kCreateEnvironmentExport);
    auto on_environment = handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                  wv2::ICoreWebView2Environment*>(
        [this](HRESULT code, wv2::ICoreWebView2Environment* environment) -> HRESULT {
          if (FAILED(code) || environment == nullptr) {
            fail("the WebView2 runtime did not start (" + hresult_text(code) + ")");
            return S_OK;
          }
          environment->AddRef();
          environment_ = ComPtr<wv2::ICoreWebView2Environment>(environment);
          auto on_controller = handler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                       HRESULT, wv2::ICoreWebView2Controller*>(
              [this](HRESULT c, wv2::ICoreWebView2Controller* controller) -> HRESULT {
                if (FAILED(c) || controller == nullptr) {
                  fail("the web view was not made (" + hresult_text(c) + ")");
                  return S_OK;
                }
                controller->AddRef();
                controller_ = ComPtr<wv2::ICoreWebView2Controller>(controller);
                if (base::Status s = attach(); !s.ok()) fail(s.error().message());
                return S_OK;
              });
          HRESULT hr = environment_->CreateCoreWebView2Controller(spec_.parent, on_controller.get());
          if (FAILED(hr)) fail("the web view was not made (" + hresult_text(hr) + ")");
          return S_OK;
        });
    const std::wstring folder = wide(spec_.user_data_folder);
    HRESULT hr = create(nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr, on_environment.get());
    if (FAILED(hr)) return base::Error("the WebView2 runtime did not start (" + hresult_text(hr) + ")");
    return base::ok_status();
  }

  void resize() override {
    if (!controller_) return;
    RECT bounds{};
    GetClientRect(spec_.parent, &bounds);
    controller_->put_Bounds(bounds);
  }

  void post_json(const std::string& json) override {
    if (!view_) return;
    view_->PostWebMessageAsJson(wide(json).c_str());
  }

 private:
  void fail(const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    if (spec_.on_failed) spec_.on_failed(reason);
  }

  base::Status attach() {
    ComPtr<wv2::ICoreWebView2> view;
    HRESULT hr = controller_->get_CoreWebView2(view.out());
    if (FAILED(hr) || !view) return base::Error("the web view gave no page (" + hresult_text(hr) + ")");

    ComPtr<wv2::ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.out())) && settings) {
      settings->put_IsWebMessageEnabled(TRUE);
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
    }
    wv2::EventRegistrationToken token{};
    auto on_message = handler<wv2::ICoreWebView2WebMessageReceivedEventHandler, wv2::ICoreWebView2*,
                              wv2::ICoreWebView2WebMessageReceivedEventArgs*>(
        [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
          CoTaskText source;
          CoTaskText json;
          if (FAILED(args->get_Source(source.out())) || FAILED(args->get_WebMessageAsJson(json.out())))
            return S_OK;
          // Only the app's own pages reach the commands.
          if (!is_app_address(source.utf8())) {
            if (auto id = bridge_call_id(json.utf8())) {
              post_json(bridge_answer(*id, base::Error("the bridge answers only the app's own page")));
            }
            return S_OK;
          }
          if (spec_.on_message) spec_.on_message(json.utf8());
          return S_OK;
        });
    hr = view->add_WebMessageReceived(on_message.get(), &token);
    if (FAILED(hr)) return base::Error("the page messages cannot be received (" + hresult_text(hr) + ")");

    auto on_navigation = handler<wv2::ICoreWebView2NavigationStartingEventHandler, wv2::ICoreWebView2*,
                                 wv2::ICoreWebView2NavigationStartingEventArgs*>(
        [this](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          CoTaskText uri;
          args->get_Uri(uri.out());
          if (is_app_address(uri.utf8())) return S_OK;
          // A page of any other origin would keep the bridge.
          args->put_Cancel(TRUE);
          if (spec_.log) spec_.log("selk: refused to leave the app for " + uri.utf8());
          return S_OK;
        });
    hr = view->add_NavigationStarting(on_navigation.get(), &token);
    if (FAILED(hr)) return base::Error("navigation cannot be watched (" + hresult_text(hr) + ")");

    auto on_new_window = handler<wv2::ICoreWebView2NewWindowRequestedEventHandler, wv2::ICoreWebView2*,
                                 wv2::ICoreWebView2NewWindowRequestedEventArgs*>(
        [this](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
          CoTaskText uri;
          args->get_Uri(uri.out());
          // Handled without a new view: nothing opens.
          args->put_Handled(TRUE);
          if (spec_.log) spec_.log("selk: refused to leave the app for " + uri.utf8());
          return S_OK;
        });
    hr = view->add_NewWindowRequested(on_new_window.get(), &token);
    if (FAILED(hr)) return base::Error("new windows cannot be refused (" + hresult_text(hr) + ")");

    hr = view->AddWebResourceRequestedFilter(wide(kAppOriginFilter).c_str(), wv2::kWebResourceContextAll);
    if (FAILED(hr)) return base::Error("the app's pages cannot be served (" + hresult_text(hr) + ")");
    auto on_resource = handler<wv2::ICoreWebView2WebResourceRequestedEventHandler, wv2::ICoreWebView2*,
                               wv2::ICoreWebView2WebResourceRequestedEventArgs*>(
        [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
          serve(args);
          return S_OK;
        });
    hr = view->add_WebResourceRequested(on_resource.get(), &token);
    if (FAILED(hr)) return base::Error("the app's pages cannot be served (" + hresult_text(hr) + ")");

    auto on_script =
        handler<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
    hr = view->AddScriptToExecuteOnDocumentCreated(wide(kWebViewBridgeScript).c_str(), on_script.get());
    if (FAILED(hr)) return base::Error("the bridge cannot be added to the page (" + hresult_text(hr) + ")");

    view_ = std::move(view);
    resize();
    controller_->put_IsVisible(TRUE);
    hr = view_->Navigate(wide(std::string(kAppOrigin) + spec_.start_path).c_str());
    if (FAILED(hr)) return base::Error("the app's page did not open (" + hresult_text(hr) + ")");
    return base::ok_status();
  }

  void respond(wv2::ICoreWebView2WebResourceRequestedEventArgs* args, IStream* content, int status,
               LPCWSTR reason, const std::string& headers) {
    ComPtr<wv2::ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(content, status, reason, wide(headers).c_str(),
                                                          response.out())) &&
        response) {
      args->put_Response(response.get());
    }
  }

  void serve(wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<wv2::ICoreWebView2WebResourceRequest> request;
    CoTaskText uri;
    if (FAILED(args->get_Request(request.out())) || !request || FAILED(request->get_Uri(uri.out()))) return;
    std::optional<std::string> path = app_path_of(uri.utf8());
    const Asset* asset = path && spec_.assets != nullptr ? spec_.assets->find_page(*path) : nullptr;
    if (asset == nullptr) {
      respond(args, nullptr, 404, L"Not Found", "Content-Type: text/plain");
      return;
    }
    auto bytes = asset_bytes(*asset);
    if (!bytes.ok()) {
      if (spec_.log) spec_.log(asset_error_line(asset->key, bytes.error()));
      respond(args, nullptr, 500, L"Internal Server Error", "Content-Type: text/plain");
      return;
    }
    ComPtr<IStream> stream(SHCreateMemStream(bytes->data(), static_cast<UINT>(bytes->size())));
    if (!stream) {
      respond(args, nullptr, 500, L"Internal Server Error", "Content-Type: text/plain");
      return;
    }
    const std::string type(asset->content_type);
    respond(args, stream.get(), 200, L"OK",
            "Content-Type: " + type + "\r\nContent-Security-Policy: " + spec_.content_policy);
  }

  WebViewSpec spec_;
  base::os::SharedLibrary loader_;
  ComPtr<wv2::ICoreWebView2Environment> environment_;
  ComPtr<wv2::ICoreWebView2Controller> controller_;
  ComPtr<wv2::ICoreWebView2> view_;
  bool failed_ = false;
};

}  // namespace

base::Result<std::unique_ptr<WebViewHost>> WebViewHost::start(WebViewSpec spec) {
  const std::string folder = base::os::executable_directory();
  if (folder.empty()) return base::Error("the program's own folder is unknown");
  SELK_ASSIGN_OR_RETURN(base::os::SharedLibrary loader,
                        base::os::SharedLibrary::open(folder + "\\" + wv2::kLoaderFileName));
  auto host = std::make_unique<WebViewHostImpl>(std::move(spec), std::move(loader));
  SELK_TRY(host->begin());
  return std::unique_ptr<WebViewHost>(std::move(host));
}

}  // namespace selk::app::platform
