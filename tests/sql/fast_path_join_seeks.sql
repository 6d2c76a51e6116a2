-- Joins that seek a unique inner index: stays in runs of one room, rooms sought again and
-- again, kept in the join's cache of what each key found, counted over the whole join.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table rooms (num integer, kind varchar(10), rate integer, primary key (num));
insert into rooms select a.d * 10 + b.d, 'kind ' || b.d, 40 + a.d * 10 from digits a, digits b;
create table stays (id integer, room integer, nights integer);
insert into stays select a.d * 100 + b.d * 10 + c.d, a.d * 10 + b.d, c.d from digits a, digits b, digits c;
select count(*) as n, sum(rooms.rate) as rates, min(kind) as least_kind, max(stays.id) as last_stay, sum(nights) as nights from stays join rooms on rooms.num = stays.room
