// keeps the simulator library non-empty until its sources land
namespace { [[maybe_unused]] int simPlaceholder = 0; }
