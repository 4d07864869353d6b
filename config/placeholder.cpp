// config subsystem
namespace {}
