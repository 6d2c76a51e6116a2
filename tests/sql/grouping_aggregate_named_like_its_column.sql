-- An aggregate may be named like the column it reads ("sum(nights) as nights", as the hotel's
-- reports name their totals): the grouping reads the stored column and shows the total under
-- that name, also where HAVING and ORDER BY name it.
create table stays (id integer, agent varchar(10), nights integer, total float);
insert into stays values (1, 'Alpha', 3, 300.5);
insert into stays values (2, 'Alpha', 2, 150);
insert into stays values (3, 'Beta', 7, 700);
insert into stays values (4, 'Gamma', 1, 80);
insert into stays values (5, 'Beta', 1, 90);
select agent, sum(nights) as nights, count(nights) as bookings, sum(total) as total,
  max(agent) as agent_max
from stays group by agent having sum(nights) > 1 order by nights desc
