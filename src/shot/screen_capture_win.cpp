// Desktop duplication: one factory, device, duplication and staging texture
// per capture, every one released before Grab returns.
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include "base/error.h"
#include "base/win32.h"
#include "shot/screen_capture.h"

namespace ScreenCapture {

namespace {

using Win32::ComPtr;

// A frame acquired from a duplication until ReleaseFrame.
class HeldFrame {
 public:
  explicit HeldFrame(const ComPtr<IDXGIOutputDuplication>& duplication) : duplication_(duplication) {}
  HeldFrame(const HeldFrame&) = delete;
  HeldFrame& operator=(const HeldFrame&) = delete;
  ~HeldFrame() { Release(); }
  void Hold() { held_ = true; }
  void Release() {
    if (held_) duplication_->ReleaseFrame();
    held_ = false;
  }

 private:
  const ComPtr<IDXGIOutputDuplication>& duplication_;
  bool held_ = false;
};

// A mapped subresource until Unmap.
class Mapping {
 public:
  Mapping(ID3D11DeviceContext* context, ID3D11Resource* resource) : context_(context), resource_(resource) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { context_->Unmap(resource_, 0); }

 private:
  ID3D11DeviceContext* context_;
  ID3D11Resource* resource_;
};

using CreateFactoryFn = HRESULT(WINAPI*)(REFIID, void**);
using CreateDeviceFn = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                        UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);

std::optional<Pixels> Fail(std::string text) {
  SetError(std::move(text));
  return std::nullopt;
}

std::optional<Pixels> Duplicate(int x, int y, int width, int height, int maxWidth) {
  const Size out = OutputSize(width, height, maxWidth);
  static const auto createFactory = Win32::Bind<CreateFactoryFn>(L"dxgi.dll", "CreateDXGIFactory1");
  static const auto createDevice = Win32::Bind<CreateDeviceFn>(L"d3d11.dll", "D3D11CreateDevice");

  // Declared in the reverse order of their release.
  ComPtr<IDXGIFactory1> factory;
  ComPtr<IDXGIAdapter> adapter;
  ComPtr<IDXGIOutput> output;
  ComPtr<IDXGIOutput1> output1;
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  ComPtr<IDXGIOutputDuplication> duplication;
  ComPtr<IDXGIResource> resource;
  ComPtr<ID3D11Texture2D> frame;
  ComPtr<ID3D11Texture2D> staging;
  HeldFrame held(duplication);

  if (!createFactory || FAILED(createFactory(__uuidof(IDXGIFactory1), factory.OutVoid()))) return Fail("нет DXGI");

  const HMONITOR target = MonitorFromPoint(POINT{x + width / 2, y + height / 2}, MONITOR_DEFAULTTONEAREST);
  DXGI_OUTPUT_DESC desc{};
  for (UINT a = 0;; ++a) {
    if (FAILED(factory->EnumAdapters(a, adapter.Out()))) return Fail("монитор игры не найден");
    bool found = false;
    for (UINT o = 0; !found; ++o) {
      if (FAILED(adapter->EnumOutputs(o, output.Out()))) break;
      found = SUCCEEDED(output->GetDesc(&desc)) && desc.Monitor == target;
      if (!found) output.Reset();
    }
    if (found) break;
    adapter.Reset();
  }
  const LONG left = desc.DesktopCoordinates.left, top = desc.DesktopCoordinates.top;
  if (desc.Rotation != DXGI_MODE_ROTATION_UNSPECIFIED && desc.Rotation != DXGI_MODE_ROTATION_IDENTITY)
    return Fail("монитор повёрнут");
  if (FAILED(output->QueryInterface(__uuidof(IDXGIOutput1), output1.OutVoid()))) return Fail("нет IDXGIOutput1");

  if (!createDevice) return Fail(HresultText("D3D11", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)));
  D3D_FEATURE_LEVEL level{};
  HRESULT hr = createDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr,
                            0, D3D11_SDK_VERSION, device.Out(), &level, context.Out());
  if (FAILED(hr)) return Fail(HresultText("D3D11", hr));
  hr = output1->DuplicateOutput(device.Get(), duplication.Out());
  if (FAILED(hr)) return Fail(HresultText("DuplicateOutput", hr));

  for (int attempt = 0; attempt < 4; ++attempt) {
    DXGI_OUTDUPL_FRAME_INFO info{};
    hr = duplication->AcquireNextFrame(300, &info, resource.Out());
    if (hr == DXGI_ERROR_WAIT_TIMEOUT && attempt < 3) continue;
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) return Fail("нет новых кадров");
    if (FAILED(hr)) return Fail(HresultText("AcquireNextFrame", hr));
    held.Hold();
    if (info.LastPresentTime.QuadPart != 0 || attempt == 3) break;
    // A frame without a new desktop image: wait for the next one.
    resource.Reset();
    held.Release();
  }

  if (FAILED(resource->QueryInterface(__uuidof(ID3D11Texture2D), frame.OutVoid()))) return Fail("кадр не текстура");
  D3D11_TEXTURE2D_DESC td{};
  frame->GetDesc(&td);
  if (td.Format != DXGI_FORMAT_B8G8R8A8_UNORM && td.Format != DXGI_FORMAT_B8G8R8A8_UNORM_SRGB)
    return Fail("формат " + std::to_string(unsigned(td.Format)));
  td.MipLevels = 1;
  td.ArraySize = 1;
  td.SampleDesc.Count = 1;
  td.SampleDesc.Quality = 0;
  td.Usage = D3D11_USAGE_STAGING;
  td.BindFlags = 0;
  td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  td.MiscFlags = 0;
  hr = device->CreateTexture2D(&td, nullptr, staging.Out());
  if (FAILED(hr)) return Fail(HresultText("CreateTexture2D", hr));
  context->CopyResource(staging.Get(), frame.Get());
  frame.Reset();
  resource.Reset();
  held.Release();

  D3D11_MAPPED_SUBRESOURCE mapped{};
  hr = context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) return Fail(HresultText("Map", hr));
  const Mapping unmap(context.Get(), staging.Get());
  const Crop c = CropToOutput(x, y, width, height, left, top, int(td.Width), int(td.Height));
  if (c.width < 64 || c.height < 64) return Fail("окно вне монитора");
  return Pixels{Downscale(static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch, c.x0, c.y0, c.width, c.height,
                          out.width, out.height),
                out.width, out.height};
}

}  // namespace

std::optional<Pixels> Grab(int x, int y, int width, int height, int maxWidth) {
  try {
    return Duplicate(x, y, width, height, maxWidth);
  } catch (...) {
    return Fail(CurrentErrorType());
  }
}

}  // namespace ScreenCapture
