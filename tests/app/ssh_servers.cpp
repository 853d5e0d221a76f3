// The SSH tests' loopback servers (OpenSSH sshd, the scripted libssh server),
// built once into the app tests.
#include "ssh/scripted_server.cpp"
#include "ssh/sshd_fixture.cpp"
