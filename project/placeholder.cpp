// project subsystem
namespace {}
