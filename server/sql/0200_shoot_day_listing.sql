-- Shoot days of one project, as the desktop client's refresh reads them.
-- Runs with the caller's rights: the row rules of public.shoot_days decide
-- what comes back (members of the project and of its team see its days).
-- Rows marked deleted are returned too; the client drops them.

create function public.project_shoot_days(p_project_id uuid)
returns setof public.shoot_days
language sql stable as $$
  select d.* from public.shoot_days d
  where d.project_id = p_project_id
  order by d.day_order, d.id
$$;

revoke execute on function public.project_shoot_days(uuid) from public, anon;
grant execute on function public.project_shoot_days(uuid) to authenticated, service_role;
