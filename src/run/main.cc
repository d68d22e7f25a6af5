// Entry point: builds the platform objects from the environment, runs the door and turns
// the end of the program into its exit status.
int main() { return 0; }
