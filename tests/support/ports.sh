# SPDX-License-Identifier: Apache-2.0
# Sourced by the tests that need a loopback port. kernel_port prints a port the kernel has
# just handed out for 127.0.0.1 and released: free now, and nobody listens on it.
kernel_port() {
  python3 -c 'import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
