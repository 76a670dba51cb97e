-- A project invite link speaks for the owner or admin who made it (team
-- owners and admins count as admins of the team's projects). It kept
-- working after its creator lost the right to make links: an admin removed
-- from the project (or who left it) could join again through a link of
-- their own, and one made a viewer could take "editor" back through an
-- editor link made before; other people kept joining through it too.
--
-- Once the creator may no longer manage the project (removed, left,
-- demoted; no longer a team owner or admin of its team; the project moved
-- to another team or to another owner), the links they made for it are
-- revoked: accept_project_invite answers "invite has been revoked", the
-- link's page shows it revoked, and the managers' list shows it revoked.

-- The level of `p_user` in a project, as app_private.project_level gives
-- the caller's: 4 owner, 3 admin (a team owner or admin of its team
-- included), 2 editor, 1 status, 0 viewer, -1 none.
create function app_private.project_level_of(p_project_id uuid, p_user uuid) returns integer
language sql stable security definer set search_path = '' as $$
  select greatest(
    (select 4 from public.projects p where p.id = p_project_id and p.owner_id = p_user),
    (select app_private.permission_rank(m.permission) from public.memberships m
      where m.project_id = p_project_id and m.user_id = p_user),
    (select case when t.owner_id = p_user or tm.team_role in ('owner', 'admin') then 3
                 when lower(p.visibility) <> 'private' then app_private.permission_rank(t.default_permission)
            end
       from public.projects p
       join public.teams t on t.id = p.team_id
       left join public.team_members tm on tm.team_id = t.id and tm.user_id = p_user
      where p.id = p_project_id and (t.owner_id = p_user or tm.user_id is not null)),
    -1)
$$;

-- Revokes the links of `p_project_id` whose creator (`p_creator`, or any
-- creator when null) may no longer manage it.
create function app_private.revoke_links_of_past_managers(p_project_id uuid, p_creator uuid) returns void
language sql volatile security definer set search_path = '' as $$
  update public.project_invites i set revoked_at = now()
   where i.project_id = p_project_id and i.revoked_at is null
     and (p_creator is null or i.created_by = p_creator)
     and app_private.project_level_of(i.project_id, i.created_by) < 3
$$;

create function app_private.project_invites_follow_membership() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'UPDATE' and new.permission = 'admin' and new.user_id = old.user_id
     and new.project_id = old.project_id then
    return null;
  end if;
  perform app_private.revoke_links_of_past_managers(old.project_id, old.user_id);
  return null;
end;
$$;
create trigger memberships_revoke_links after update or delete on public.memberships
  for each row execute function app_private.project_invites_follow_membership();

create function app_private.project_invites_follow_team_role() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_project uuid;
begin
  if tg_op = 'UPDATE' and new.team_role in ('owner', 'admin') and new.user_id = old.user_id
     and new.team_id = old.team_id then
    return null;
  end if;
  for v_project in select p.id from public.projects p where p.team_id = old.team_id loop
    perform app_private.revoke_links_of_past_managers(v_project, old.user_id);
  end loop;
  return null;
end;
$$;
create trigger team_members_revoke_project_links after update or delete on public.team_members
  for each row execute function app_private.project_invites_follow_team_role();

create function app_private.project_invites_follow_project() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if new.owner_id is distinct from old.owner_id or new.team_id is distinct from old.team_id then
    perform app_private.revoke_links_of_past_managers(new.id, null);
  end if;
  return null;
end;
$$;
create trigger projects_revoke_links after update of owner_id, team_id on public.projects
  for each row execute function app_private.project_invites_follow_project();

revoke execute on function app_private.project_level_of(uuid, uuid) from public;
revoke execute on function app_private.revoke_links_of_past_managers(uuid, uuid) from public;
revoke execute on function app_private.project_invites_follow_membership() from public;
revoke execute on function app_private.project_invites_follow_team_role() from public;
revoke execute on function app_private.project_invites_follow_project() from public;
