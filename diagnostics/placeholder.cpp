// diagnostics subsystem
namespace {}
