// testprog subsystem
namespace {}
