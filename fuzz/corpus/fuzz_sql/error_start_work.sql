
start work
