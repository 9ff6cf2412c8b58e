/* The reference process for start-up timings: starts and ends, nothing else. */
int main(void) { return 0; }
