-- Live views in the order of an index, under a filter of null tests joined by OR, which tell
-- the ranges of the records they turn down.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table people (id integer, given varchar(20), score integer, primary key (id));
create index bygiven on people (given nocase);
create index byscore on people (score desc);
insert into people select a.d * 10 + b.d, 'given ' || b.d, a.d * 2 + b.d from digits a, digits b;
update people set given = null where id / 7 * 7 = id;
update people set score = null where id / 3 * 3 = id;
select id, given, score from people where score is not null or given is not null order by given desc, id
