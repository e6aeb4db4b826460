// Placeholder until the folder has code.
namespace pw {}
