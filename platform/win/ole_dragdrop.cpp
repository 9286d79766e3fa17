// OLE drag and drop inside the program: global memory, file data objects, the registry of drop
// targets, and DoDragDrop's loop.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/win/ole2.h"
#include "platform/win/shell_internal.h"
#include "platform/win/winuser.h"

namespace {

// ---- Global memory ----
struct TGlobal {
  // Sized once in GlobalAlloc and not resized afterwards, so the pointer GlobalLock hands out
  // stays the same for the life of the block.
  std::vector<uint8_t> Bytes;
  int Locks = 0;
};
std::mutex gGlobalLock;
// The set of live blocks decides whether a handle is valid. Callers hold gGlobalLock around each
// use.
std::unordered_set<TGlobal*>& Globals() {
  static std::unordered_set<TGlobal*> s;
  return s;
}
// Looks the pointer up without dereferencing it, so null or a foreign pointer comes back as null.
TGlobal* AsGlobal(HGLOBAL h) {
  std::lock_guard<std::mutex> g(gGlobalLock);
  auto* p = static_cast<TGlobal*>(h);
  return Globals().count(p) ? p : nullptr;
}

// ---- File data objects ----
class TFileDataObject final : public shellns::TRefCounted<IDataObject, IID_IDataObject> {
public:
  explicit TFileDataObject(std::vector<uint8_t> block) : FBlock(std::move(block)) {}
  HRESULT QueryGetData(FORMATETC* f) override {
    if (!f) return E_INVALIDARG;
    if (f->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    // tymed is a bit mask: a caller may offer several media, and one matching bit is enough.
    if (!(f->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return S_OK;
  }
  HRESULT GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (!m) return E_INVALIDARG;
    HRESULT hr = QueryGetData(f);
    if (Failed(hr)) return hr;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, FBlock.size());
    if (!h) return E_OUTOFMEMORY;
    // Each call copies FBlock into a new block, so a receiver can change or free its data without
    // touching this object.
    std::memcpy(GlobalLock(h), FBlock.data(), FBlock.size());
    GlobalUnlock(h);
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = h;
    // With no release object, ReleaseStgMedium frees hGlobal itself, which makes the receiver the
    // owner of the copy.
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }

private:
  std::vector<uint8_t> FBlock;
};

// ---- Drop targets ----
std::mutex gTargetLock;
// Holds at most one target per window, and each entry owns one reference to its target. Access
// needs gTargetLock.
std::map<HWND, IDropTarget*>& Targets() {
  static std::map<HWND, IDropTarget*> m;
  return m;
}
std::atomic<int> gOleUsers{0};

// Climbs from the window under pt to its parents until one has a target. The result is borrowed;
// track takes its own reference.
IDropTarget* TargetAt(POINT pt, HWND* wndOut) {
  for (HWND w = WindowFromPoint(pt); w; w = GetParent(w)) {
    if (IDropTarget* t = RegisteredDropTarget(w)) {
      *wndOut = w;
      return t;
    }
    // GetParent returns the owner for an owned top-level window, so the climb ends at the first
    // window that is not a child. Otherwise a drag over a dialog could reach the target of the
    // window that owns it.
    if (!(GetWindowLong(w, GWL_STYLE) & WS_CHILD)) break;
  }
  *wndOut = nullptr;
  return nullptr;
}

DWORD KeyState() {
  DWORD k = 0;
  if (GetKeyState(VK_LBUTTON) < 0) k |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) k |= MK_RBUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) k |= MK_MBUTTON;
  if (GetKeyState(VK_SHIFT) < 0) k |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) k |= MK_CONTROL;
  if (GetKeyState(VK_MENU) < 0) k |= MK_ALT;
  return k;
}

void Feedback(IDropSource* source, DWORD effect) {
  if (source->GiveFeedback(effect) != DRAGDROP_S_USEDEFAULTCURSORS) return;
  // The scroll bit alone does not count as an effect, so it still shows the "no" cursor.
  SetCursor(LoadCursor(nullptr, (effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK))
                                    ? IDC_ARROW
                                    : IDC_NO));
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  auto* g = new TGlobal();
  g->Bytes.assign(bytes, 0);
  (void)flags;  // every block starts zero-filled
  std::lock_guard<std::mutex> l(gGlobalLock);
  Globals().insert(g);
  return g;
}
void* GlobalLock(HGLOBAL mem) {
  TGlobal* g = AsGlobal(mem);
  if (!g) return nullptr;
  ++g->Locks;
  // An empty vector may give a null data pointer, which would look like a failed lock. The block's
  // own address stands in as a non-null result and must not be read through.
  return g->Bytes.empty() ? static_cast<void*>(g) : g->Bytes.data();
}
BOOL GlobalUnlock(HGLOBAL mem) {
  TGlobal* g = AsGlobal(mem);
  if (!g || g->Locks == 0) return FALSE;
  // TRUE means locks remain. After two GlobalLock calls the first unlock returns TRUE and the
  // second FALSE.
  return --g->Locks > 0;
}
size_t GlobalSize(HGLOBAL mem) {
  TGlobal* g = AsGlobal(mem);
  return g ? g->Bytes.size() : 0;
}
HGLOBAL GlobalFree(HGLOBAL mem) {
  if (!mem) return nullptr;
  {
    std::lock_guard<std::mutex> l(gGlobalLock);
    // An unknown handle is returned unchanged to signal failure. Erasing under the lock lets only
    // one caller go on to delete the block.
    if (!Globals().erase(static_cast<TGlobal*>(mem))) return mem;
  }
  delete static_cast<TGlobal*>(mem);
  return nullptr;
}

void ReleaseStgMedium(STGMEDIUM* m) {
  if (!m) return;
  if (m->pUnkForRelease)
    m->pUnkForRelease->Release();
  else if (m->tymed == TYMED_HGLOBAL)
    GlobalFree(m->hGlobal);
  // Clearing the fields makes a second call on the same medium do nothing.
  m->tymed = TYMED_NULL;
  m->hGlobal = nullptr;
  m->pUnkForRelease = nullptr;
}

IDataObject* CreateFileDataObject(const std::vector<std::string>& Files) {
  return new TFileDataObject(MakeDropFilesBlock(Files));
}

std::vector<std::string> DataObjectFiles(IDataObject* Data) {
  if (!Data) return {};
  FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  if (Failed(Data->GetData(&f, &m))) return {};
  std::vector<std::string> files;
  if (m.tymed == TYMED_HGLOBAL) {
    auto* p = static_cast<const uint8_t*>(GlobalLock(m.hGlobal));
    files = ParseDropFilesBlock(p, GlobalSize(m.hGlobal));
    GlobalUnlock(m.hGlobal);
  }
  ReleaseStgMedium(&m);
  return files;
}

// Both results are successes; S_FALSE only says that OLE was already initialized.
HRESULT OleInitialize(void*) { return ++gOleUsers == 1 ? S_OK : S_FALSE; }
void OleUninitialize() {
  if (gOleUsers > 0) --gOleUsers;
}

HRESULT RegisterDragDrop(HWND wnd, IDropTarget* target) {
  if (!wnd || !IsWindow(wnd)) return DRAGDROP_E_INVALIDHWND;
  if (!target) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(gTargetLock);
  // Windows destroyed since they registered no longer count. Their targets are not released:
  // whoever forgot to revoke may have freed them already.
  for (auto it = Targets().begin(); it != Targets().end();) {
    if (!IsWindow(it->first)) {
      it = Targets().erase(it);
    } else {
      ++it;
    }
  }
  if (Targets().count(wnd)) return DRAGDROP_E_ALREADYREGISTERED;
  // The reference is taken after all checks have passed, so a failed registration leaves the
  // target's count alone.
  target->AddRef();
  Targets()[wnd] = target;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND wnd) {
  IDropTarget* t = nullptr;
  {
    std::lock_guard<std::mutex> g(gTargetLock);
    auto it = Targets().find(wnd);
    if (it == Targets().end()) return DRAGDROP_E_NOTREGISTERED;
    t = it->second;
    Targets().erase(it);
  }
  // Released outside the lock because the target's clean-up may call back into the registry, and
  // std::mutex is not recursive.
  t->Release();
  return S_OK;
}

IDropTarget* RegisteredDropTarget(HWND wnd) {
  std::lock_guard<std::mutex> g(gTargetLock);
  auto it = Targets().find(wnd);
  return it != Targets().end() && IsWindow(wnd) ? it->second : nullptr;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
  if (!data || !source || !effect) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  if (gOleUsers <= 0) return E_UNEXPECTED;
  // These references keep both objects alive while callbacks and dispatched messages run inside
  // the loop.
  data->AddRef();
  source->AddRef();
  IDropTarget* target = nullptr;
  HWND targetWnd = nullptr;
  DWORD keys = KeyState(), shown = DROPEFFECT_NONE;
  POINT pt{0, 0};
  GetCursorPos(&pt);
  bool escape = false;
  HWND captured = GetCapture();
  HRESULT result = DRAGDROP_S_CANCEL;

  // Asks the target under pt, entering and leaving targets as the mouse moves between windows.
  auto track = [&] {
    HWND w = nullptr;
    IDropTarget* t = TargetAt(pt, &w);
    DWORD e = okEffects;
    // The window is compared as well as the target, so one target registered for two windows still
    // gets DragLeave and DragEnter between them.
    if (t != target || w != targetWnd) {
      if (target) {
        target->DragLeave();
        target->Release();
      }
      target = t;
      targetWnd = w;
      if (target) {
        target->AddRef();
        if (Failed(target->DragEnter(data, keys, pt, &e))) e = DROPEFFECT_NONE;
      } else {
        e = DROPEFFECT_NONE;
      }
    } else if (target) {
      if (Failed(target->DragOver(keys, pt, &e))) e = DROPEFFECT_NONE;
    } else {
      e = DROPEFFECT_NONE;
    }
    // Limits the answer to what the source allows: with okEffects COPY|MOVE (3), a reply of
    // COPY|LINK (5) becomes COPY (1). The scroll bit passes through.
    shown = e & (okEffects | DROPEFFECT_SCROLL);
    Feedback(source, shown);
  };

  track();
  for (;;) {
    HRESULT q = source->QueryContinueDrag(escape, keys);
    if (q == DRAGDROP_S_DROP) {
      // A drop reaches the target only if its last answer held a real effect; otherwise it gets
      // DragLeave and the drag counts as cancelled.
      if (target && (shown & ~DROPEFFECT_SCROLL)) {
        DWORD e = okEffects;
        if (Succeeded(target->Drop(data, keys, pt, &e))) {
          *effect = e & okEffects;
          result = DRAGDROP_S_DROP;
        } else {
          result = DRAGDROP_S_CANCEL;
        }
      } else {
        if (target) target->DragLeave();
        result = DRAGDROP_S_CANCEL;
      }
      break;
    }
    if (q != S_OK) {
      if (target) target->DragLeave();
      result = q == DRAGDROP_S_CANCEL ? DRAGDROP_S_CANCEL : q;
      break;
    }
    MSG msg;
    if (GetMessage(&msg, nullptr, 0, 0) <= 0) {
      if (target) target->DragLeave();
      // Posts the quit message again so that the program's outer message loop sees it too; result
      // is still the initial cancel.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) {
      POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
      // Wheel messages already carry screen coordinates; the other mouse messages are relative to
      // their window.
      if (msg.message != WM_MOUSEWHEEL) ClientToScreen(msg.hwnd, &p);
      pt = p;
      keys = (LOWORD(msg.wParam) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL)) |
             (GetKeyState(VK_MENU) < 0 ? DWORD(MK_ALT) : 0u);
      if (msg.message == WM_MOUSEWHEEL) keys = KeyState();
      // Moves are shown to the target; a button that changes only goes to the source, which
      // decides at the top of the loop whether the drag drops or ends.
      if (msg.message == WM_MOUSEMOVE) track();
    } else if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP ||
               msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP) {
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
        escape = true;
        // Goes straight back to QueryContinueDrag, where the source decides what Escape means.
        continue;
      }
      // Buttons keep their state from the last mouse message and only the modifiers are read
      // again. Pressing Ctrl with the left button down turns MK_LBUTTON into
      // MK_LBUTTON|MK_CONTROL, which differs and triggers track.
      DWORD buttons = keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
      DWORD now = buttons | (KeyState() & (MK_SHIFT | MK_CONTROL | MK_ALT));
      if (now != keys) {
        keys = now;
        track();  // Ctrl, Shift and Alt change the effect
      }
    } else {
      // Painting, timers and other messages still run during the drag, while mouse and key
      // messages are consumed by the loop.
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  if (target) target->Release();
  // Releases the capture only if the window that held it at the start still does.
  if (captured && GetCapture() == captured) ReleaseCapture();
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  source->Release();
  data->Release();
  return result;
}
