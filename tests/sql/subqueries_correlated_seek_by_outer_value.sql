-- A correlated subquery compares an indexed column with a column of the outer row: each outer
-- row finds the inner rows of its own value (a value that fills the column, a null, a value
-- the inner column is too short for), and the purge of card data changes exactly the guests
-- that have stays.
create table guests (id integer, code varchar(12), card varchar(20), primary key (id));
create table stays (id integer, code varchar(6), nights integer, primary key (id));
create index stays_code on stays (code);
insert into guests (id, code, card) values (1, 'G1', '4111'), (2, 'G2', '4222'),
  (3, 'G33333', '4333'), (4, null, '4444'), (5, 'G5', '4555'), (6, 'G333333333', '4666');
insert into stays (id, code, nights) values (1, 'G1', 2), (2, 'G1', 3), (3, 'G33333', 1),
  (4, null, 5), (5, 'G5 ', 1), (6, 'g2', 4);
update guests set card = 'purged' where exists (select code from stays where stays.code = guests.code);
select id, card, (select count(*) from stays where stays.code = guests.code) as n,
  (select sum(nights) from stays where guests.code = stays.code) as nights
  from guests where id > 0 or exists (select * from stays where stays.code = guests.code)
  order by id
