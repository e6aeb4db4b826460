// Placeholder.
namespace pw {}
