#include "platform/error_codes.h"

#include <cerrno>

namespace palisade {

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
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV: return kErrorNotReady;
    case EIO: return kErrorReadFault;
    case ETXTBSY: return kErrorSharingViolation;
    case EOPNOTSUPP: return kErrorNotSupported;
    case EEXIST: return kErrorFileExists;
    case EINVAL:
    case ESPIPE:
    case EOVERFLOW:
    case EFBIG: return kErrorInvalidParameter;
    case EPIPE: return kErrorBrokenPipe;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EBUSY: return kErrorBusy;
    case EISDIR: return kErrorAccessDenied;
    case ELOOP: return kErrorInvalidName;
    default: return kErrorIoDevice;
  }
}

std::int32_t LastErrorCode() { return ErrnoToCode(errno); }

std::string SystemMessage(std::int32_t code) {
  switch (code) {
    case kErrorSuccess: return "The operation completed successfully.";
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorPathNotFound: return "The system cannot find the path specified.";
    case kErrorTooManyOpenFiles: return "The system cannot open the file.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorInvalidHandle: return "The handle is invalid.";
    case kErrorNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case kErrorNotReady: return "The device is not ready.";
    case kErrorWriteFault: return "The system cannot write to the specified device.";
    case kErrorReadFault: return "The system cannot read from the specified device.";
    case kErrorSharingViolation: return "The process cannot access the file because it is being used by another process.";
    case kErrorNotSupported: return "The request is not supported.";
    case kErrorFileExists: return "The file exists.";
    case kErrorInvalidParameter: return "The parameter is incorrect.";
    case kErrorBrokenPipe: return "The pipe has been ended.";
    case kErrorDiskFull: return "There is not enough space on the disk.";
    case kErrorInvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case kErrorDirNotEmpty: return "The directory is not empty.";
    case kErrorBusy: return "The requested resource is in use.";
    case kErrorAlreadyExists: return "Cannot create a file when that file already exists.";
    case kErrorFilenameTooLong: return "The filename or extension is too long.";
    case kErrorBadFileType: return "Not an image file or a block device (pipes, sockets and character devices cannot be scanned).";
    case kErrorStoppedOnSymlink: return "The create operation stopped after reaching a symbolic link.";
    case kErrorNoUnicodeTranslation: return "No mapping for the Unicode character exists in the target multi-byte code page.";
    case kErrorIoDevice: return "The request could not be performed because of an I/O device error.";
    case ScanCancelled: return "The operation was cancelled by the user.";
    // The NTFS routines' own codes reach the user when a found file cannot be copied.
    case kNotFileRecord: return "The file's record on the medium is no longer a file record.";
    case kAttributeNotFound: return "The file's record does not say where its data is (other records may).";
    case kDataNotResident: return "The file's data is not inside its record.";
    default: return "Error " + std::to_string(code) + ".";
  }
}

}  // namespace palisade
