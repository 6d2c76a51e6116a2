-- A join that seeks a unique inner index for keys that come back, though never twice running:
-- what each key's seek found is kept for the key's next outer row.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table rooms (num integer, kind varchar(10), rate integer, primary key (num));
insert into rooms select a.d * 10 + b.d, 'kind ' || b.d, 40 + a.d * 10 from digits a, digits b where a.d < 5;
create table stays (id integer, room integer, nights integer);
insert into stays select a.d * 100 + b.d * 10 + c.d, c.d * 10 + b.d, a.d from digits a, digits b, digits c;
select count(*) as n, sum(rooms.rate) as rates, min(kind) as least_kind, max(stays.id) as last_stay, sum(nights) as nights from stays join rooms on rooms.num = stays.room
