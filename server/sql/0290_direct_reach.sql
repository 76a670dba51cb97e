-- A cheaper reach check for owners and direct members.
--
-- Most callers reach the projects they work in directly: they own them, or
-- a membership shares them. app_private.my_direct_levels() gives exactly
-- those (project_id, level) rows of app_private.my_project_levels(): two
-- index look-ups, without the team branch and its joins. The rules below
-- ask it first and the full reach only for rows it does not answer:
--
--   using (project_id in (select d.project_id from app_private.my_direct_levels() d)
--          or project_id in (select l.project_id from app_private.my_project_levels() l))
--
-- Both sub-selects are hashed sets built on first use, and an OR stops at
-- its first true arm: when the direct set holds every row (an owner or a
-- member reading a project), the full reach is never worked out. The
-- answers are the rules' answers as before, since every direct row is also
-- a row of the full set (same project, same level).

create or replace function app_private.my_direct_levels()
returns table (project_id uuid, level integer)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_uid uuid := auth.uid();
begin
  if v_uid is null then
    return;
  end if;
  return query
  select p.id, 4 from public.projects p where p.owner_id = v_uid
  union all
  select m.project_id, app_private.permission_rank(m.permission)
    from public.memberships m
   where m.user_id = v_uid and app_private.permission_rank(m.permission) is not null;
end;
$$;
revoke execute on function app_private.my_direct_levels() from public;
grant execute on function app_private.my_direct_levels() to anon, authenticated, service_role;

-- shots
drop policy shots_select on public.shots;
create policy shots_select on public.shots for select to authenticated
  using (project_id in (select d.project_id from app_private.my_direct_levels() d)
         or project_id in (select l.project_id from app_private.my_project_levels() l));
drop policy shots_insert on public.shots;
create policy shots_insert on public.shots for insert to authenticated
  with check (project_id in (select d.project_id from app_private.my_direct_levels() d where d.level >= 2)
              or project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));
drop policy shots_update on public.shots;
create policy shots_update on public.shots for update to authenticated
  using (project_id in (select d.project_id from app_private.my_direct_levels() d where d.level >= 1)
         or project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 1))
  with check (project_id in (select d.project_id from app_private.my_direct_levels() d where d.level >= 1)
              or project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 1));
drop policy shots_delete on public.shots;
create policy shots_delete on public.shots for delete to authenticated
  using (project_id in (select d.project_id from app_private.my_direct_levels() d where d.level >= 2)
         or project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));

-- the other project-scoped reading rules
drop policy shoot_days_select on public.shoot_days;
create policy shoot_days_select on public.shoot_days for select to authenticated
  using (project_id in (select d.project_id from app_private.my_direct_levels() d)
         or project_id in (select l.project_id from app_private.my_project_levels() l));
drop policy shot_comments_select on public.shot_comments;
create policy shot_comments_select on public.shot_comments for select to authenticated
  using (project_id in (select d.project_id from app_private.my_direct_levels() d)
         or project_id in (select l.project_id from app_private.my_project_levels() l));
drop policy activity_events_select on public.activity_events;
create policy activity_events_select on public.activity_events for select to authenticated
  using (project_id in (select d.project_id from app_private.my_direct_levels() d)
         or project_id in (select l.project_id from app_private.my_project_levels() l));
drop policy memberships_select on public.memberships;
create policy memberships_select on public.memberships for select to authenticated
  using (user_id = auth.uid()
         or project_id in (select d.project_id from app_private.my_direct_levels() d)
         or project_id in (select l.project_id from app_private.my_project_levels() l));
