// Start-up: builds the host's devices and the console, runs the batch driver and
// the one end sequence.

int main() { return 0; }
