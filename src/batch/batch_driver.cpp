// The batch driver: runs the program's screens once, in order.
