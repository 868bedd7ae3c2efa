// The two UI Automation text interfaces the reader's document step calls, which Wine's generated
// headers only forward-declare. Written from the public interface description: the methods in
// their vtable order, up to the last one called here (get_DocumentRange, GetText); a method not
// called keeps its slot with parameters that need no further declarations. Include after
// uiautomationclient.h, in the COM backend only.
#pragma once

#include <windows.h>
#include <oleauto.h>

// {32EBA289-3583-42C9-9C59-3B6D9A1E9B6A}
inline constexpr IID kIidUiaTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};

struct IUIAutomationTextRange : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationTextRange** clone) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(IUIAutomationTextRange* range, BOOL* same) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, IUIAutomationTextRange* target,
                                                     int target_endpoint, int* order) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int unit) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAttribute(int attribute, VARIANT value, BOOL backward,
                                                  IUIAutomationTextRange** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case,
                                             IUIAutomationTextRange** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(int attribute, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** rectangles) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IUnknown** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;
};

struct IUIAutomationTextPattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(POINT point, IUIAutomationTextRange** range) = 0;
  virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IUnknown* child, IUIAutomationTextRange** range) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelection(IUnknown** ranges) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(IUnknown** ranges) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) = 0;
};
