#pragma once
// Keeping the heap near what is in use. A monitor of a large fleet makes big blocks now and then (a
// scrape's snapshot and body, a written minute of history): with glibc's defaults their pages stay
// with the process long after they are free, so the service would carry its largest moment for good.

// Blocks of a megabyte or more come from the system and go back to it when freed, and an arena
// returns its free top above a megabyte. glibc otherwise raises both limits after the first big block
// is freed (up to 32 and 64 MB), and a worker thread's arena then keeps tens of megabytes it does
// not use. Called once, first thing in main().
void keepHeapLean();

// Hands the free pages inside the heap back to the system, after something large was freed.
void giveBackFreeMemory();
