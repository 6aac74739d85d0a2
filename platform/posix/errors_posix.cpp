// Error codes and their texts on POSIX systems.
#include "platform/posix/errors_posix.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/text.h"

namespace plat {

namespace {
// One code per thread, so a failure on one thread can't replace the code another is about to read.
// Nothing here clears it on success, so it means something only after a reported failure.
thread_local uint32_t lastError = 0;
}  // namespace

namespace posix {
uint32_t FromErrno(int e) {
    switch (e) {
    case ENOENT: case ENOTDIR: return kErrorFileNotFound;
    case EACCES: case EPERM: case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case EEXIST: return kErrorFileExists;
    case EINVAL: return kErrorInvalidParameter;
    case EIO: return kErrorReadFault;
    case ENXIO: case ENODEV: case ENOMEDIUM: return kErrorNotReady;
    case ENAMETOOLONG: return kErrorNameTooLong;
    case ENOSPC: case EDQUOT: return kErrorDiskFull;
    // ENOTEMPTY, 39 on x86 Linux, becomes 0x20000027. The bit keeps such values apart from the
    // named codes.
    default: return 0x20000000u | static_cast<uint32_t>(e);   // customer bit: errno as it is
    }
}
// Call this straight after the failing call: even a close() in between may change errno.
void SetErrno() { lastError = FromErrno(errno); }
}  // namespace posix

uint32_t LastError() { return lastError; }
void SetLastError(uint32_t code) { lastError = code; }

// Named codes must be matched first; the default branch then splits raw errno values from unknown
// codes.
std::u16string ErrorText(uint32_t code) {
    switch (code) {
    case 0: return u"操作成功完成。";
    case kErrorFileNotFound: return u"系统找不到指定的文件。";
    case kErrorAccessDenied: return u"拒绝访问。";
    case kErrorInvalidHandle: return u"句柄无效。";
    case kErrorNotReady: return u"设备未就绪。";
    case kErrorReadFault: return u"系统无法从指定的设备上读取。";
    case kErrorHandleEof: return u"已到文件结尾。";
    case kErrorDiskFull: return u"磁盘空间不足。";
    case kErrorNotSupported: return u"不支持该请求。";
    case kErrorFileExists: return u"文件存在。";
    case kErrorInvalidParameter: return u"参数错误。";
    case kErrorAlreadyExists: return u"当文件已存在时，无法创建该文件。";
    case kErrorUnrecognizedVolume: return u"卷不包含可识别的文件系统。";
    case kErrorFileCorrupt: return u"文件或目录损坏且无法读取。";
    case kErrorNameTooLong: return u"文件名或扩展名太长。";
    case kErrorIsLink: return u"操作在符号链接处停止。";
    case kErrorNotSameDevice: return u"系统无法将文件移到不同的磁盘驱动器。";
    default:
        // The mask takes the bit off again: 0x20000027 gives strerror(39).
        if (code & 0x20000000u) return Utf8ToUtf16(std::strerror(static_cast<int>(code & 0xFFFF)));
        return Utf8ToUtf16("error " + std::to_string(code));
    }
}

}  // namespace plat
