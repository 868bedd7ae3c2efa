// Our WebView2 declarations against the method order of the platform's reference. No runtime
// exists here, so a fake object stands in: its method table is a plain array of functions, each
// noting its own slot, and each call through webview2_win.h must land in the slot that the list
// below (written from the reference, apart from the header) gives its name.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/windows/webview2_win.h"

namespace selk::app::platform::wv2 {
namespace {

constexpr int kSlots = 80;

struct FakeObject {
  void* const* table;
  int called = -1;
};

template <int N>
HRESULT STDMETHODCALLTYPE note_slot(FakeObject* self) {
  self->called = N;
  return S_OK;
}

template <int... N>
std::array<void*, sizeof...(N)> make_table(std::integer_sequence<int, N...>) {
  return {reinterpret_cast<void*>(&note_slot<N>)...};
}

const std::array<void*, kSlots> kTable = make_table(std::make_integer_sequence<int, kSlots>());

#define IUNKNOWN_METHODS "QueryInterface", "AddRef", "Release"

const std::vector<std::string> kEnvironment = {
    IUNKNOWN_METHODS,           "CreateCoreWebView2Controller",   "CreateWebResourceResponse",
    "get_BrowserVersionString", "add_NewBrowserVersionAvailable", "remove_NewBrowserVersionAvailable"};

const std::vector<std::string> kController = {IUNKNOWN_METHODS,
                                              "get_IsVisible",
                                              "put_IsVisible",
                                              "get_Bounds",
                                              "put_Bounds",
                                              "get_ZoomFactor",
                                              "put_ZoomFactor",
                                              "add_ZoomFactorChanged",
                                              "remove_ZoomFactorChanged",
                                              "SetBoundsAndZoomFactor",
                                              "MoveFocus",
                                              "add_MoveFocusRequested",
                                              "remove_MoveFocusRequested",
                                              "add_GotFocus",
                                              "remove_GotFocus",
                                              "add_LostFocus",
                                              "remove_LostFocus",
                                              "add_AcceleratorKeyPressed",
                                              "remove_AcceleratorKeyPressed",
                                              "get_ParentWindow",
                                              "put_ParentWindow",
                                              "NotifyParentWindowPositionChanged",
                                              "Close",
                                              "get_CoreWebView2"};

const std::vector<std::string> kView = {IUNKNOWN_METHODS,
                                        "get_Settings",
                                        "get_Source",
                                        "Navigate",
                                        "NavigateToString",
                                        "add_NavigationStarting",
                                        "remove_NavigationStarting",
                                        "add_ContentLoading",
                                        "remove_ContentLoading",
                                        "add_SourceChanged",
                                        "remove_SourceChanged",
                                        "add_HistoryChanged",
                                        "remove_HistoryChanged",
                                        "add_NavigationCompleted",
                                        "remove_NavigationCompleted",
                                        "add_FrameNavigationStarting",
                                        "remove_FrameNavigationStarting",
                                        "add_FrameNavigationCompleted",
                                        "remove_FrameNavigationCompleted",
                                        "add_ScriptDialogOpening",
                                        "remove_ScriptDialogOpening",
                                        "add_PermissionRequested",
                                        "remove_PermissionRequested",
                                        "add_ProcessFailed",
                                        "remove_ProcessFailed",
                                        "AddScriptToExecuteOnDocumentCreated",
                                        "RemoveScriptToExecuteOnDocumentCreated",
                                        "ExecuteScript",
                                        "CapturePreview",
                                        "Reload",
                                        "PostWebMessageAsJson",
                                        "PostWebMessageAsString",
                                        "add_WebMessageReceived",
                                        "remove_WebMessageReceived",
                                        "CallDevToolsProtocolMethod",
                                        "get_BrowserProcessId",
                                        "get_CanGoBack",
                                        "get_CanGoForward",
                                        "GoBack",
                                        "GoForward",
                                        "GetDevToolsProtocolEventReceiver",
                                        "Stop",
                                        "add_NewWindowRequested",
                                        "remove_NewWindowRequested",
                                        "add_DocumentTitleChanged",
                                        "remove_DocumentTitleChanged",
                                        "get_DocumentTitle",
                                        "AddHostObjectToScript",
                                        "RemoveHostObjectFromScript",
                                        "OpenDevToolsWindow",
                                        "add_ContainsFullScreenElementChanged",
                                        "remove_ContainsFullScreenElementChanged",
                                        "get_ContainsFullScreenElement",
                                        "add_WebResourceRequested",
                                        "remove_WebResourceRequested",
                                        "AddWebResourceRequestedFilter",
                                        "RemoveWebResourceRequestedFilter",
                                        "add_WindowCloseRequested",
                                        "remove_WindowCloseRequested"};

const std::vector<std::string> kSettings = {IUNKNOWN_METHODS,
                                            "get_IsScriptEnabled",
                                            "put_IsScriptEnabled",
                                            "get_IsWebMessageEnabled",
                                            "put_IsWebMessageEnabled",
                                            "get_AreDefaultScriptDialogsEnabled",
                                            "put_AreDefaultScriptDialogsEnabled",
                                            "get_IsStatusBarEnabled",
                                            "put_IsStatusBarEnabled",
                                            "get_AreDevToolsEnabled",
                                            "put_AreDevToolsEnabled",
                                            "get_AreDefaultContextMenusEnabled",
                                            "put_AreDefaultContextMenusEnabled",
                                            "get_AreHostObjectsAllowed",
                                            "put_AreHostObjectsAllowed",
                                            "get_IsZoomControlEnabled",
                                            "put_IsZoomControlEnabled",
                                            "get_IsBuiltInErrorPageEnabled",
                                            "put_IsBuiltInErrorPageEnabled"};

const std::vector<std::string> kWebMessageArgs = {IUNKNOWN_METHODS, "get_Source", "get_WebMessageAsJson",
                                                  "TryGetWebMessageAsString"};

const std::vector<std::string> kNavigationStartingArgs = {
    IUNKNOWN_METHODS,     "get_Uri",    "get_IsUserInitiated", "get_IsRedirected",
    "get_RequestHeaders", "get_Cancel", "put_Cancel",          "get_NavigationId"};

const std::vector<std::string> kNewWindowArgs = {IUNKNOWN_METHODS,      "get_Uri",     "put_NewWindow",
                                                 "get_NewWindow",       "put_Handled", "get_Handled",
                                                 "get_IsUserInitiated", "GetDeferral", "get_WindowFeatures"};

const std::vector<std::string> kResourceRequestedArgs = {
    IUNKNOWN_METHODS, "get_Request", "get_Response", "put_Response", "GetDeferral", "get_ResourceContext"};

const std::vector<std::string> kResourceRequest = {IUNKNOWN_METHODS, "get_Uri",    "put_Uri",
                                                   "get_Method",     "put_Method", "get_Content",
                                                   "put_Content",    "get_Headers"};

const std::vector<std::string> kHandler = {IUNKNOWN_METHODS, "Invoke"};

template <typename Interface>
struct Call {
  const char* name;
  std::function<void(Interface*)> call;
};

template <typename Interface>
void expect_slots(const char* interface_name, const std::vector<std::string>& reference,
                  const std::vector<Call<Interface>>& calls) {
  for (const Call<Interface>& c : calls) {
    FakeObject fake{kTable.data()};
    c.call(reinterpret_cast<Interface*>(&fake));
    ASSERT_GE(fake.called, 0) << interface_name << "::" << c.name;
    ASSERT_LT(static_cast<std::size_t>(fake.called), reference.size()) << interface_name << "::" << c.name;
    EXPECT_EQ(reference[static_cast<std::size_t>(fake.called)], c.name) << interface_name;
  }
}

TEST(WebView2VtableTest, TheEnvironmentControllerAndViewCallTheirNamedSlots) {
  EventRegistrationToken token{};
  expect_slots<ICoreWebView2Environment>(
      "ICoreWebView2Environment", kEnvironment,
      {{"AddRef", [](auto* p) { p->AddRef(); }},
       {"CreateCoreWebView2Controller", [](auto* p) { p->CreateCoreWebView2Controller(nullptr, nullptr); }},
       {"CreateWebResourceResponse",
        [](auto* p) { p->CreateWebResourceResponse(nullptr, 200, L"OK", L"", nullptr); }}});
  expect_slots<ICoreWebView2Controller>(
      "ICoreWebView2Controller", kController,
      {{"Release", [](auto* p) { p->Release(); }},
       {"put_IsVisible", [](auto* p) { p->put_IsVisible(TRUE); }},
       {"put_Bounds", [](auto* p) { p->put_Bounds(RECT{}); }},
       {"Close", [](auto* p) { p->Close(); }},
       {"get_CoreWebView2", [](auto* p) { p->get_CoreWebView2(nullptr); }}});
  expect_slots<ICoreWebView2>(
      "ICoreWebView2", kView,
      {{"get_Settings", [](auto* p) { p->get_Settings(nullptr); }},
       {"Navigate", [](auto* p) { p->Navigate(L""); }},
       {"add_NavigationStarting", [&](auto* p) { p->add_NavigationStarting(nullptr, &token); }},
       {"AddScriptToExecuteOnDocumentCreated",
        [](auto* p) { p->AddScriptToExecuteOnDocumentCreated(L"", nullptr); }},
       {"PostWebMessageAsJson", [](auto* p) { p->PostWebMessageAsJson(L"{}"); }},
       {"add_WebMessageReceived", [&](auto* p) { p->add_WebMessageReceived(nullptr, &token); }},
       {"add_NewWindowRequested", [&](auto* p) { p->add_NewWindowRequested(nullptr, &token); }},
       {"add_WebResourceRequested", [&](auto* p) { p->add_WebResourceRequested(nullptr, &token); }},
       {"AddWebResourceRequestedFilter",
        [](auto* p) { p->AddWebResourceRequestedFilter(L"", kWebResourceContextAll); }}});
  expect_slots<ICoreWebView2Settings>(
      "ICoreWebView2Settings", kSettings,
      {{"put_IsWebMessageEnabled", [](auto* p) { p->put_IsWebMessageEnabled(TRUE); }},
       {"put_IsStatusBarEnabled", [](auto* p) { p->put_IsStatusBarEnabled(FALSE); }},
       {"put_AreDevToolsEnabled", [](auto* p) { p->put_AreDevToolsEnabled(FALSE); }},
       {"put_AreHostObjectsAllowed", [](auto* p) { p->put_AreHostObjectsAllowed(FALSE); }}});
}

TEST(WebView2VtableTest, TheEventArgumentsCallTheirNamedSlots) {
  expect_slots<ICoreWebView2WebMessageReceivedEventArgs>(
      "ICoreWebView2WebMessageReceivedEventArgs", kWebMessageArgs,
      {{"get_Source", [](auto* p) { p->get_Source(nullptr); }},
       {"get_WebMessageAsJson", [](auto* p) { p->get_WebMessageAsJson(nullptr); }}});
  expect_slots<ICoreWebView2NavigationStartingEventArgs>(
      "ICoreWebView2NavigationStartingEventArgs", kNavigationStartingArgs,
      {{"get_Uri", [](auto* p) { p->get_Uri(nullptr); }},
       {"put_Cancel", [](auto* p) { p->put_Cancel(TRUE); }}});
  expect_slots<ICoreWebView2NewWindowRequestedEventArgs>(
      "ICoreWebView2NewWindowRequestedEventArgs", kNewWindowArgs,
      {{"get_Uri", [](auto* p) { p->get_Uri(nullptr); }},
       {"put_Handled", [](auto* p) { p->put_Handled(TRUE); }}});
  expect_slots<ICoreWebView2WebResourceRequestedEventArgs>(
      "ICoreWebView2WebResourceRequestedEventArgs", kResourceRequestedArgs,
      {{"get_Request", [](auto* p) { p->get_Request(nullptr); }},
       {"put_Response", [](auto* p) { p->put_Response(nullptr); }}});
  expect_slots<ICoreWebView2WebResourceRequest>("ICoreWebView2WebResourceRequest", kResourceRequest,
                                                {{"get_Uri", [](auto* p) { p->get_Uri(nullptr); }}});
}

TEST(WebView2VtableTest, EveryHandlersInvokeFollowsIUnknown) {
  expect_slots<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      "EnvironmentCompletedHandler", kHandler, {{"Invoke", [](auto* p) { p->Invoke(S_OK, nullptr); }}});
  expect_slots<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      "ControllerCompletedHandler", kHandler, {{"Invoke", [](auto* p) { p->Invoke(S_OK, nullptr); }}});
  expect_slots<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      "AddScriptCompletedHandler", kHandler, {{"Invoke", [](auto* p) { p->Invoke(S_OK, L""); }}});
  expect_slots<ICoreWebView2WebMessageReceivedEventHandler>(
      "WebMessageReceivedEventHandler", kHandler, {{"Invoke", [](auto* p) { p->Invoke(nullptr, nullptr); }}});
  expect_slots<ICoreWebView2NavigationStartingEventHandler>(
      "NavigationStartingEventHandler", kHandler, {{"Invoke", [](auto* p) { p->Invoke(nullptr, nullptr); }}});
  expect_slots<ICoreWebView2NewWindowRequestedEventHandler>(
      "NewWindowRequestedEventHandler", kHandler, {{"Invoke", [](auto* p) { p->Invoke(nullptr, nullptr); }}});
  expect_slots<ICoreWebView2WebResourceRequestedEventHandler>(
      "WebResourceRequestedEventHandler", kHandler,
      {{"Invoke", [](auto* p) { p->Invoke(nullptr, nullptr); }}});
}

}  // namespace
}  // namespace selk::app::platform::wv2
