/*
 * Gets a read-only descriptor of a disk, by a plain open or, when permission is lacking, from
 * udisks2 over D-Bus. OpenSourceReadOnly tries both in that order. OpenThroughUdisks connects,
 * lets ResolveObject turn the device path into an object path, calls OpenDevice on that object and
 * checks the descriptor it gets. Each request has its own private connection, and the small owner
 * types release connections, messages and errors on every early return. The D-Bus calls block the
 * calling thread until a reply or the timeout.
 */
#include "platform/udisks_open.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/error_codes.h"

namespace palisade {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.UDisks2.Manager";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
// A password box may stay open a while; a service that does not answer at all is given up sooner.
constexpr int kPromptTimeoutMs = 120000;
// Limits the ResolveDevice call, and OpenDevice too when no prompt is allowed.
constexpr int kQuickTimeoutMs = 5000;
constexpr std::int32_t kNotSupported = 50;

// A private connection has to be closed before its last reference is dropped; unref alone is not
// enough for libdbus.
struct ConnectionCloser {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Owns a DBusError, which must be initialised before use and freed afterwards. Copying is
// forbidden because two copies would free the same strings. libdbus expects an unset error to be
// passed in, so one object may serve several calls only as long as the earlier ones succeeded.
class Error {
 public:
  Error() { dbus_error_init(&m_error); }
  ~Error() { dbus_error_free(&m_error); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  // Lets &error be passed to libdbus as if it were a plain DBusError.
  DBusError* operator&() { return &m_error; }
  [[nodiscard]] bool Set() const { return dbus_error_is_set(&m_error) != 0; }
  [[nodiscard]] std::string Name() const { return m_error.name != nullptr ? m_error.name : ""; }
  [[nodiscard]] std::string Text() const { return m_error.message != nullptr ? m_error.message : ""; }

 private:
  DBusError m_error;
};

// Appends an empty a{sv} (no options).
bool AppendNoOptions(DBusMessageIter* args) {
  DBusMessageIter dict;
  // Even an empty array needs its element signature, or the message would not match the method's
  // arguments.
  return dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &dict) != 0 &&
         dbus_message_iter_close_container(args, &dict) != 0;
}

// The udisks object of a device node, through the manager's ResolveDevice; "" when unknown.
std::string ResolveObject(DBusConnection* bus, const std::string& devicePath, std::string& message) {
  Message call(dbus_message_new_method_call(kService, kManagerPath, kManagerInterface, "ResolveDevice"));
  if (!call) return {};
  DBusMessageIter args;
  dbus_message_iter_init_append(call.get(), &args);
  DBusMessageIter spec;
  DBusMessageIter entry;
  DBusMessageIter variant;
  const char* key = "path";
  const char* value = devicePath.c_str();
  // Builds the first argument, for example {"path": "/dev/sdb1"}, and then the empty options.
  // Containers are closed from the innermost outwards, and strings are passed as the address of
  // their pointer, as libdbus requires.
  if (dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &spec) == 0 ||
      dbus_message_iter_open_container(&spec, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) == 0 ||
      dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) == 0 ||
      dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant) == 0 ||
      dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &value) == 0 ||
      dbus_message_iter_close_container(&entry, &variant) == 0 || dbus_message_iter_close_container(&spec, &entry) == 0 ||
      dbus_message_iter_close_container(&args, &spec) == 0 || !AppendNoOptions(&args))
    return {};
  Error error;
  Message reply(dbus_connection_send_with_reply_and_block(bus, call.get(), kQuickTimeoutMs, &error));
  if (!reply) {
    // Set only when the call itself fails. A reply without a path leaves it empty, and
    // OpenThroughUdisks tells the two cases apart by that.
    message = error.Text();
    return {};
  }
  DBusMessageIter out;
  if (dbus_message_iter_init(reply.get(), &out) == 0 || dbus_message_iter_get_arg_type(&out) != DBUS_TYPE_ARRAY) return {};
  DBusMessageIter paths;
  dbus_message_iter_recurse(&out, &paths);
  // An empty array has no element type, so an unknown device ends here. Of several paths the first
  // is taken.
  if (dbus_message_iter_get_arg_type(&paths) != DBUS_TYPE_OBJECT_PATH) return {};
  const char* path = nullptr;
  // The pointer leads into the reply; the returned string is a copy made before the reply is
  // released.
  dbus_message_iter_get_basic(&paths, &path);
  return path != nullptr ? path : "";
}

// The system bus, or the one $DBUS_SYSTEM_BUS_ADDRESS names (read at every call: libdbus reads it
// only once per process).
DBusConnection* ConnectToSystemBus(DBusError* error) {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return dbus_bus_get_private(DBUS_BUS_SYSTEM, error);
  DBusConnection* connection = dbus_connection_open_private(address, error);
  if (connection == nullptr) return nullptr;
  // A connection opened by address must register with the bus before it can send calls;
  // dbus_bus_get_private does this by itself.
  if (dbus_bus_register(connection, error) == 0) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return nullptr;
  }
  return connection;
}

bool IsBlockDevice(const std::string& path) {
  // stat follows symbolic links, so a link to a block device counts as one.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

}  // namespace

std::int32_t OpenThroughUdisks(const std::string& devicePath, UdisksPrompt prompt, UniqueFd& fd,
                               std::string& message) {
  // Drops any descriptor the caller still held, so after a failure fd is empty rather than stale.
  fd.Reset();
  Error error;
  Connection bus(ConnectToSystemBus(&error));
  if (!bus) {
    message = "The system bus is not available, so udisks2 cannot be asked (" + error.Text() + ").";
    return kNotSupported;
  }
  // libdbus by default ends the process when a bus connection is lost; a failed request must not
  // do that.
  dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
  std::string why;
  const std::string object = ResolveObject(bus.get(), devicePath, why);
  if (object.empty()) {
    message = why.empty() ? "udisks2 does not know " + devicePath + "." : "udisks2 cannot be asked: " + why;
    // No object and no error text gives 2, a failed call gives 50.
    return why.empty() ? kErrorFileNotFound : kNotSupported;
  }
  Message call(dbus_message_new_method_call(kService, object.c_str(), kBlockInterface, "OpenDevice"));
  if (!call) return kErrorNotEnoughMemory;
  // Without this permission polkit shows no dialog, and a request that would need a password is
  // refused.
  dbus_message_set_allow_interactive_authorization(call.get(), prompt == UdisksPrompt::kAllowed ? TRUE : FALSE);
  DBusMessageIter args;
  dbus_message_iter_init_append(call.get(), &args);
  const char* mode = "r";
  if (dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &mode) == 0 || !AppendNoOptions(&args)) {
    return kErrorNotEnoughMemory;
  }
  Message reply(dbus_connection_send_with_reply_and_block(
      bus.get(), call.get(), prompt == UdisksPrompt::kAllowed ? kPromptTimeoutMs : kQuickTimeoutMs, &error));
  if (!reply) {
    message = "udisks2 did not open " + devicePath + ": " + error.Text();
    const std::string name = error.Name();
    // Searches for a part of the name, since D-Bus error names carry a prefix and udisks2 has
    // longer variants such as NotAuthorizedCanObtain.
    if (name.find("NotAuthorized") != std::string::npos || name.find("AccessDenied") != std::string::npos) {
      return kErrorAccessDenied;
    }
    // Other errors, a timeout included, count as access denied.
    return name.find("ServiceUnknown") != std::string::npos ? kNotSupported : kErrorAccessDenied;
  }
  int received = -1;
  if (dbus_message_get_args(reply.get(), &error, DBUS_TYPE_UNIX_FD, &received, DBUS_TYPE_INVALID) == 0 ||
      received < 0) {
    message = "udisks2 answered without a descriptor for " + devicePath + ".";
    return kErrorAccessDenied;
  }
  // The descriptor taken from the message is a duplicate that belongs to the caller; from here on
  // fd closes it.
  fd.Reset(received);
  // The descriptor must not let anything write to the medium, whatever the service gave.
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  // O_RDONLY is 0, so it cannot be tested as a bit: the access mode is masked out and compared.
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) {
    fd.Reset();
    message = "udisks2 handed out a descriptor of " + devicePath + " that is not read-only; it was not used.";
    return kErrorAccessDenied;
  }
  ::fcntl(fd.Get(), F_SETFD, FD_CLOEXEC);
  return kErrorSuccess;
}

std::string NoPermissionAdvice(const std::string& devicePath) {
  return "You may not read " + devicePath +
         ". Run Palisade with the rights to read it (for example as a member of the \"disk\" group, or "
         "with sudo), or make an image of the card first (sudo palisade-cli image, or ddrescue) and open "
         "the image.";
}

std::int32_t OpenSourceReadOnly(const std::string& path, UdisksPrompt prompt, UniqueFd& fd) {
  fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Valid()) return kErrorSuccess;
  // Kept before IsBlockDevice, whose stat may change errno. The raw value is needed because
  // kErrorAccessDenied also stands for EROFS and EISDIR, for which udisks2 is not asked.
  const int openErrno = errno;
  const std::int32_t code = LastErrorCode();
  if ((openErrno != EACCES && openErrno != EPERM) || !IsBlockDevice(path)) return code;
  std::string message;
  if (OpenThroughUdisks(path, prompt, fd, message) == kErrorSuccess) return kErrorSuccess;
  // The reason from udisks2 is dropped: even its 50 for a missing service becomes 5 here, as the
  // plain open was refused.
  return kErrorAccessDenied;
}

}  // namespace palisade
