#pragma once
// Result codes of every component border. They are the Windows system error codes the engines'
// contracts speak (saved logs, callers and a later Windows layer rely on them); on Linux the
// platform layer translates errno into them.

#include <cstdint>
#include <string>

namespace palisade {

inline constexpr std::int32_t kErrorSuccess = 0;
inline constexpr std::int32_t kErrorFileNotFound = 2;
inline constexpr std::int32_t kErrorPathNotFound = 3;
inline constexpr std::int32_t kErrorTooManyOpenFiles = 4;
inline constexpr std::int32_t kErrorAccessDenied = 5;
inline constexpr std::int32_t kErrorInvalidHandle = 6;
inline constexpr std::int32_t kErrorNotEnoughMemory = 8;
inline constexpr std::int32_t kErrorNotReady = 21;
inline constexpr std::int32_t kErrorWriteFault = 29;
inline constexpr std::int32_t kErrorReadFault = 30;
inline constexpr std::int32_t kErrorSharingViolation = 32;
inline constexpr std::int32_t kErrorHandleEof = 38;
inline constexpr std::int32_t kErrorNotSupported = 50;
inline constexpr std::int32_t kErrorFileExists = 80;
inline constexpr std::int32_t kErrorInvalidParameter = 87;
inline constexpr std::int32_t kErrorBrokenPipe = 109;
inline constexpr std::int32_t kErrorDiskFull = 112;
inline constexpr std::int32_t kErrorInsufficientBuffer = 122;
inline constexpr std::int32_t kErrorInvalidName = 123;
inline constexpr std::int32_t kErrorDirNotEmpty = 145;
inline constexpr std::int32_t kErrorBusy = 170;
inline constexpr std::int32_t kErrorAlreadyExists = 183;
inline constexpr std::int32_t kErrorFilenameTooLong = 206;
inline constexpr std::int32_t kErrorBadFileType = 222;
inline constexpr std::int32_t kErrorFileTooLarge = 223;
inline constexpr std::int32_t kErrorMoreData = 234;
inline constexpr std::int32_t kErrorStoppedOnSymlink = 681;
inline constexpr std::int32_t kErrorNoUnicodeTranslation = 1113;
inline constexpr std::int32_t kErrorIoDevice = 1117;
// Data that was read but does not decode (a compressed unit that is damaged).
inline constexpr std::int32_t kErrorFileCorrupt = 1392;

// NTFS routines add these three.
inline constexpr std::int32_t kNotFileRecord = -1;
inline constexpr std::int32_t kAttributeNotFound = -100;
inline constexpr std::int32_t kDataNotResident = -101;

// Returned by callbacks when the user stops, and passed up unchanged by every operation.
inline constexpr std::int32_t ScanCancelled = -9527;

// errno -> the matching Windows code (EIO 30, ENOENT 2, EACCES 5 ...).
[[nodiscard]] std::int32_t ErrnoToCode(int err);

// The code of the errno left by the last failing call.
[[nodiscard]] std::int32_t LastErrorCode();

// A one-line message for a code in the system's own words: strerror of the errno behind it
// ("Permission denied"); the engines' own codes are worded here.
[[nodiscard]] std::string SystemMessage(std::int32_t code);

}  // namespace palisade
