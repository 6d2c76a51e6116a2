-- Groups of a join where the summed table's rows must hold one year of an indexed date: only
-- the records the index gives that year are read, the stay's own condition still deciding;
-- a year as a whole number, as a text of digits and as a text with a space (every record
-- read then), a null departure and a year no stay has.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table guests (code varchar(10), name varchar(40));
insert into guests select 'G' || (a.d * 10 + b.d), 'Guest ' || b.d from digits a, digits b;
insert into guests values ('G7', 'Twice');
create index bycode on guests (code);
create table stays (id integer, guest varchar(10), departure date, total integer, cancelled varchar(5));
insert into stays select a.d * 100 + b.d * 10 + c.d, 'G' || (b.d * 10 + c.d), cast('2020-01-15' as date) + a.d * 130 + c.d * 3, a.d * 10 + c.d, case when c.d = 3 then 'True' else 'False' end from digits a, digits b, digits c;
insert into stays values (1000, 'G5', null, 5, 'False'), (1001, 'G999', cast('2021-02-02' as date), 7, 'False');
create index bydeparture on stays (departure);
select extract(month from departure) as md, extract(year from departure) as yd, count(*) as n, sum(total) as total, max(stays.id) as last_stay from stays inner join guests on stays.guest = guests.code where cancelled = 'False' and yd = 2021 group by md, yd
union all
select extract(month from departure) as md, extract(year from departure) as yd, count(*) as n, sum(total) as total, max(stays.id) as last_stay from stays inner join guests on stays.guest = guests.code where '2022' = yd group by md, yd
union all
select extract(month from departure) as md, extract(year from departure) as yd, count(*) as n, sum(total) as total, max(stays.id) as last_stay from stays inner join guests on stays.guest = guests.code where cancelled = 'True' and yd = '2020' group by md, yd
union all
select extract(month from departure) as md, extract(year from departure) as yd, count(*) as n, sum(total) as total, max(stays.id) as last_stay from stays inner join guests on stays.guest = guests.code where yd = ' 2020' group by md, yd
union all
select extract(month from departure) as md, extract(year from departure) as yd, count(*) as n, sum(total) as total, max(stays.id) as last_stay from stays inner join guests on stays.guest = guests.code where yd = 2030 group by md, yd;
