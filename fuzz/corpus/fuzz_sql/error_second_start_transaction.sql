

start transaction;
start transaction
