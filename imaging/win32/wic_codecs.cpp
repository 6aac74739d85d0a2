// The system's codecs: Windows Imaging Component decodes the picture from a memory stream with
// the decoder of the format given (so the bytes must be of that format) and converts its
// first frame (for icons: the largest) to 32-bit BGRA.
#include <objbase.h>
#include <wincodec.h>

#include "imaging/picture.h"

namespace imaging {
namespace {

// The container formats (written out: some are missing from older SDK headers).
constexpr GUID kBmp = {0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};
constexpr GUID kPng = {0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
constexpr GUID kIco = {0xa3a860c4, 0x338f, 0x4c17, {0x91, 0x9a, 0xfb, 0xa4, 0xb5, 0x62, 0x8f, 0x21}};
constexpr GUID kJpeg = {0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
constexpr GUID kTiff = {0x163bcc30, 0xe2e9, 0x4f0b, {0x96, 0x1d, 0xa3, 0xe9, 0xfd, 0xb7, 0x88, 0xa3}};
constexpr GUID kGif = {0x1f8a5601, 0x7d4d, 0x4cbd, {0x9c, 0x82, 0x1b, 0xc8, 0xd4, 0xee, 0xb9, 0xa5}};
constexpr GUID kWebp = {0xe094b0e2, 0x67f2, 0x45b3, {0xb0, 0xea, 0x11, 0x53, 0x37, 0xca, 0x7c, 0xf3}};
constexpr GUID kHeif = {0xe1e62521, 0x6787, 0x405b, {0xa3, 0x39, 0x50, 0x07, 0x15, 0xb5, 0x76, 0x3f}};
// The pixel layout asked of the converter. It has the byte order of Image::bgra, so the pixels can
// be copied straight into that buffer.
constexpr GUID kBgra = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f}};
constexpr GUID kFactory = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};

// Null for None and for the formats our own decoders handle; both callers test for it before they
// start COM.
const GUID* ContainerOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::Bmp: return &kBmp;
    case ImageFormat::Png: return &kPng;
    case ImageFormat::Ico: return &kIco;
    case ImageFormat::Jpeg: return &kJpeg;
    case ImageFormat::Tiff: return &kTiff;
    case ImageFormat::Gif: return &kGif;
    case ImageFormat::Webp: return &kWebp;
    case ImageFormat::Heic: return &kHeif;
    default: return nullptr;
    }
}

// Owns one COM reference and releases it at the end of its scope. Taking its address exposes the
// raw pointer for a call to fill, without releasing one already held, so fill each object once. Do
// not copy it: both copies would release the same reference.
template <class T> struct Com {
    T* p = nullptr;
    ~Com() { if (p) p->Release(); }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// COM on this thread for the call's length (a thread that has it already keeps its own).
struct ComScope {
    // This fails if the thread already runs COM in another mode; COM is still usable then, so the
    // result is kept only to decide on the matching CoUninitialize. A repeated start in the same
    // mode counts as success and must be balanced too.
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope() { if (SUCCEEDED(hr)) ::CoUninitialize(); }
};

bool MakeFactory(Com<IWICImagingFactory>& factory) {
    return SUCCEEDED(::CoCreateInstance(kFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                        reinterpret_cast<void**>(&factory)));
}

}  // namespace

bool SystemHasCodec(ImageFormat format) {
    const GUID* container = ContainerOf(format);
    if (!container) return false;
    // Declared before the COM pointers so that it is destroyed after them: the interfaces must be
    // released before CoUninitialize runs.
    ComScope com;
    Com<IWICImagingFactory> factory;
    Com<IWICBitmapDecoder> decoder;
    // Creating the decoder is test enough; no picture data is needed.
    return MakeFactory(factory) && SUCCEEDED(factory->CreateDecoder(*container, nullptr, &decoder));
}

DecodeResult SystemDecode(ImageFormat format, const uint8_t* data, size_t size, Image& out) {
    out = Image();
    const GUID* container = ContainerOf(format);
    if (!container) return DecodeResult::Failed;
    // The stream takes its length as a 32-bit DWORD, so a larger size would be cut short by the
    // cast below.
    if (!data || size == 0 || size > 0xFFFFFFFFu) return DecodeResult::Failed;
    ComScope com;
    Com<IWICImagingFactory> factory;
    if (!MakeFactory(factory)) return DecodeResult::NoCodec;
    Com<IWICBitmapDecoder> decoder;
    // Failing to create the decoder means that the codec is absent; once it exists, later errors
    // are reported as Failed.
    if (FAILED(factory->CreateDecoder(*container, nullptr, &decoder))) return DecodeResult::NoCodec;
    Com<IWICStream> stream;
    // The stream reads the caller's memory without copying it, so `data` must stay valid until
    // this call returns. The cast only satisfies the parameter type.
    if (FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size))) ||
        FAILED(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)))
        return DecodeResult::Failed;
    UINT frames = 0;
    if (FAILED(decoder->GetFrameCount(&frames)) || frames == 0) return DecodeResult::Failed;
    // Icons hold the picture at several sizes: the largest shows best.
    UINT chosen = 0;
    // Frames of 16 × 16, 48 × 48 and 32 × 32 have areas 256, 2304 and 1024, so index 1 is chosen.
    // On a tie the earlier frame stays. Frames that cannot be read are passed over, and if none
    // can be, index 0 is tried below.
    if (format == ImageFormat::Ico) {
        uint64_t best = 0;
        for (UINT i = 0; i < frames; ++i) {
            Com<IWICBitmapFrameDecode> f;
            UINT w = 0, h = 0;
            if (SUCCEEDED(decoder->GetFrame(i, &f)) && SUCCEEDED(f->GetSize(&w, &h)) && uint64_t(w) * h > best) {
                best = uint64_t(w) * h;
                chosen = i;
            }
        }
    }
    Com<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(decoder->GetFrame(chosen, &frame)) || FAILED(frame->GetSize(&width, &height))) return DecodeResult::Failed;
    Image img;
    // Applies the same size limits as our own decoders, before any pixels are converted.
    if (!img.Allocate(width, height)) return DecodeResult::Failed;
    Com<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.p, kBgra, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return DecodeResult::Failed;
    // Allocate's limits keep both numbers within a UINT: the stride is at most 65535 * 4 = 262140
    // and the buffer at most 400000000 bytes.
    const UINT stride = width * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, static_cast<UINT>(img.bgra.size()), img.bgra.data())))
        return DecodeResult::Failed;
    // `out` is filled only once everything has succeeded, so each failure above leaves it empty.
    out = std::move(img);
    return DecodeResult::Ok;
}

}  // namespace imaging
