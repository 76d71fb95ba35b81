/*
 * Closes the descriptor held so far, then takes over the new one.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

namespace palisade {

void UniqueFd::Reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

}  // namespace palisade
