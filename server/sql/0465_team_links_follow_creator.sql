-- A team invite link speaks for the owner or admin who made it. Team links
-- are never listed nor revoked one by one, and the members sheet makes a
-- new one, without expiry, each time an owner or admin opens it; so a link
-- kept working for good after its creator lost the right to invite: an
-- admin removed from the team (or who left) could join again through their
-- own links, and one made a member could take "admin" back through an
-- admin link made before.
--
-- Once the creator no longer owns the team nor is one of its admins
-- (removed, left, made a member; by a procedure or a direct write), the
-- links they made for it are revoked: accept_team_invite answers "invite
-- has been revoked" and the link's page shows it revoked. An ownership
-- transfer keeps the former owner an admin, and with it their links.

create function app_private.team_invites_follow_creator() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'UPDATE' and new.team_role in ('owner', 'admin') and new.user_id = old.user_id then
    return null;
  end if;
  if exists (select 1 from public.teams t where t.id = old.team_id and t.owner_id = old.user_id)
     or exists (select 1 from public.team_members tm
                 where tm.team_id = old.team_id and tm.user_id = old.user_id and tm.team_role in ('owner', 'admin')) then
    return null;
  end if;
  update public.team_invites i set revoked_at = now()
   where i.team_id = old.team_id and i.created_by = old.user_id and i.revoked_at is null;
  return null;
end;
$$;
create trigger team_members_revoke_links after update or delete on public.team_members
  for each row execute function app_private.team_invites_follow_creator();

revoke execute on function app_private.team_invites_follow_creator() from public;
