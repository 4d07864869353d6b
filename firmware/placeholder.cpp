// firmware subsystem
namespace {}
