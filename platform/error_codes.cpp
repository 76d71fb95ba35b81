/*
 * Translates errno values into the program's own codes, and those codes into messages for the
 * user. ErrnoToCode folds several errno values into one code, so ErrnoOf, which SystemMessage asks
 * first, cannot always give back the errno that came in. Codes without an errno get their text
 * from SystemMessage itself.
 */
#include "platform/error_codes.h"

#include <cerrno>
#include <cstring>

namespace palisade {

// Unlisted values become kErrorIoDevice, so an unknown failure never turns into success.
std::int32_t ErrnoToCode(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case ENXIO:
    case ENODEV: return kErrorNotReady;
    case EIO: return kErrorReadFault;
    case ETXTBSY: return kErrorSharingViolation;
    case EOPNOTSUPP: return kErrorNotSupported;
    case EEXIST: return kErrorFileExists;
    case EINVAL:
    case ESPIPE:
    case EOVERFLOW: return kErrorInvalidParameter;
    case EFBIG: return kErrorFileTooLarge;
    case EPIPE: return kErrorBrokenPipe;
#ifdef EDQUOT
    case EDQUOT:
#endif
    case ENOSPC: return kErrorDiskFull;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EBUSY: return kErrorBusy;
    // EISDIR joins the access codes here, so its message later is that of EACCES.
    case EISDIR: return kErrorAccessDenied;
    // ErrnoOf has no entry for this code, so the user sees the text in SystemMessage that mentions
    // symbolic links.
    case ELOOP: return kErrorInvalidName;
    default: return kErrorIoDevice;
  }
}

// Call it straight after the failed call, since a later library call may change errno.
std::int32_t LastErrorCode() { return ErrnoToCode(errno); }

namespace {

// The errno behind a code, so that a message reads as the system's own ("No such file or
// directory"); 0 for codes that no errno stands for.
int ErrnoOf(std::int32_t code) {
  // Codes that share an errno share a message: ENOTDIR becomes kErrorPathNotFound and comes back
  // as ENOENT, so it reads like a missing file.
  switch (code) {
    case kErrorFileNotFound:
    case kErrorPathNotFound: return ENOENT;
    case kErrorTooManyOpenFiles: return EMFILE;
    case kErrorAccessDenied: return EACCES;
    case kErrorInvalidHandle: return EBADF;
    case kErrorNotEnoughMemory: return ENOMEM;
#ifdef ENOMEDIUM
    case kErrorNotReady: return ENOMEDIUM;
#else
    case kErrorNotReady: return ENXIO;
#endif
    case kErrorWriteFault:
    case kErrorReadFault:
    case kErrorIoDevice: return EIO;
    case kErrorSharingViolation: return ETXTBSY;
    case kErrorNotSupported: return EOPNOTSUPP;
    case kErrorFileExists:
    case kErrorAlreadyExists: return EEXIST;
    case kErrorInvalidParameter: return EINVAL;
    case kErrorBrokenPipe: return EPIPE;
    case kErrorDiskFull: return ENOSPC;
    case kErrorDirNotEmpty: return ENOTEMPTY;
    case kErrorBusy: return EBUSY;
    case kErrorFilenameTooLong: return ENAMETOOLONG;
    case kErrorFileTooLarge: return EFBIG;
    // One way only: ErrnoToCode does not list EILSEQ and would make it kErrorIoDevice.
    case kErrorNoUnicodeTranslation: return EILSEQ;
    default: return 0;
  }
}

}  // namespace

std::string SystemMessage(std::int32_t code) {
  // The text is copied into the returned string, so it outlasts strerror's buffer, which a later
  // call may overwrite.
  if (const int error = ErrnoOf(code); error != 0) return std::strerror(error);
  switch (code) {
    case kErrorSuccess: return "Success";
    case kErrorHandleEof: return "Unexpected end of file";
    case kErrorInsufficientBuffer: return "Buffer too small";
    case kErrorMoreData: return "More data is available";
    case kErrorInvalidName: return "Invalid file name, or a symbolic link where none may be";
    case kErrorStoppedOnSymlink: return "Stopped at a symbolic link (links in the destination are never followed)";
    case kErrorBadFileType: return "Not a regular file or block device (pipes, sockets and character devices cannot be scanned)";
    case ScanCancelled: return "Cancelled";
    case kErrorFileCorrupt: return "The file's compressed data does not decode";
    // The NTFS routines' own codes reach the user when a found file cannot be copied.
    case kNotFileRecord: return "The file's record on the medium is no longer a file record";
    case kAttributeNotFound: return "The file's record does not say where its data is (other records may)";
    case kDataNotResident: return "The file's data is not inside its record";
    // Keeps the number visible for codes that neither switch knows.
    default: return "Error " + std::to_string(code);
  }
}

}  // namespace palisade
